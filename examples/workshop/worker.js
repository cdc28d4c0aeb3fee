// A worker: answers each job it is sent, by reply to that letter.
$_.receiver(function (letter) {
  if (letter.job === "square") $_.send(letter, {value: letter.n * letter.n});
});

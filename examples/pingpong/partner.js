// The second actor: returns every ball to its overling and answers how many
// it caught.
var overling = {__ACTORDATA__: {id: vantrel.args.overling}};
var caught = 0;

$_.receiver(function (letter) {
  if (letter.type === "ball") {
    caught++;
    $_.send(overling, {type: "ball", hits: letter.hits + 1});
  } else if (letter.type === "score") {
    $_.send(letter, {caught: caught});
  }
});

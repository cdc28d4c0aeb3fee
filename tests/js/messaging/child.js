// A child that does what its overling's letters ask.
var boss = {__ACTORDATA__: {id: vantrel.args.overling}};
var grandchild;
$_.receiver(function (letter) {
  switch (letter.op) {
    case "id": $_.send(letter, {id: vantrel.id}); break;
    case "answer_twice": $_.send(letter, {n: 1}); $_.send(letter, {n: 2}); break;
    case "later": $_.delay(function () { $_.send(boss, {op: "late", from: vantrel.id}); }, 0.05); break;
    case "report": $_.send(boss, {op: "reported", from: vantrel.id, text: letter.text}); break;
    case "alive": $_.send(letter, {alive: true}); break;
    case "start": $_.start(function (m) {
      if (m.type === "actor_started") { grandchild = m.actor.__ACTORDATA__.id; $_.send(boss, {op: "grandchild", id: grandchild}); }
    }, "child.js"); break;
  }
});

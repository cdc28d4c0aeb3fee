// Actors and messages: the main actor starts a second actor, they pass a
// ball back and forth by message, and a reply callback ends the game.
var ROUNDS = 5;
var partner;

$_.receiver(function (letter) {
  if (letter.type !== "ball") return;
  console.log(`main caught the ball (${letter.hits} hits)`);
  if (letter.hits >= ROUNDS) {
    $_.send(partner, {type: "score"}, function (answer) {
      console.log(`the partner counted ${answer.caught} catches; game over`);
      $_.stop(partner);
      $_.delay(function () { os.exit(0); }, 0.1);
    });
    return;
  }
  $_.send(partner, {type: "ball", hits: letter.hits + 1});
});

$_.start(function (event) {
  if (event.type !== "actor_started") return;
  partner = event.actor;
  console.log(`partner ${partner.__ACTORDATA__.id} is ready`);
  $_.send(partner, {type: "ball", hits: 1});
}, "partner.js");

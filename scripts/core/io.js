// The IO actor: forwards the host's event records to every actor that
// subscribed to them, in subscription order.
var subscribers = [];

$_.unneeded(function () {}, Infinity);

// Local subscribers that have gone are dropped before they are sent to.
function alive(who) {
  var data = who.__ACTORDATA__;
  return data.address !== undefined || os.mailbox_exist(data.id);
}

$_.receiver(function (msg) {
  if (msg.type === "subscribe") {
    if (!msg.actor) throw new Error("Got a subscribe message with no actor.");
    console.log("subscribing: " + json.encode(msg.actor));
    subscribers.push(msg.actor);
    return;
  }
  subscribers = subscribers.filter(who => $_.is_actor(who) && alive(who));
  for (var who of subscribers) $_.send(who, msg);
});

// Runs in a second process: contacts the workshop's portal and leaves when
// it is answered.
var port = Number(vantrel.args.port);
$_.contact(function (reply) {
  console.log(`the workshop answered: ${reply.answer}`);
  os.exit(0);
}, {address: "localhost", port: port, question: "what did you make?"});

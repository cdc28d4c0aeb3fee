// Command orders: an actor's arguments become an order and its options.
var io = use_embed("io");
var os = use_embed("os");

try {
  io.mkdir(".vantrel");
} catch (e) {
  // A write folder that cannot be written still runs games.
}

function is_option(arg) {
  return typeof arg === "string" && arg.startsWith("--");
}

function parse_args(argv) {
  var args = {};
  for (var i = 0; i < argv.length; i++) {
    if (!is_option(argv[i])) continue;
    var key = argv[i].slice(2);
    var value = true;
    if (i + 1 < argv.length && !is_option(argv[i + 1])) value = argv[++i];
    // Defined, not assigned, so that no option name reaches the prototype.
    Object.defineProperty(args, key, {value: value, writable: true, enumerable: true, configurable: true});
  }
  return args;
}

// The arguments that are neither options nor their values; the host adds
// options such as --main to every command line.
function positional(argv) {
  var out = [];
  for (var i = 0; i < argv.length; i++) {
    if (!is_option(argv[i])) out.push(argv[i]);
    else if (i + 1 < argv.length && !is_option(argv[i + 1])) i++;
  }
  return out;
}

function unparse_args(record) {
  var argv = [];
  for (var key of Object.keys(record)) {
    argv.push("--" + key);
    if (record[key] !== true) argv.push(record[key]);
  }
  return argv;
}

// Every actor runs spawn; the other orders are read from their own script
// when one is named.
var ORDER_NAMES = ["makedoc", "play", "about", "api", "input", "spawn", "help", "version"];
var ORDERS = "scripts/core/orders.js";
var orders;

function spawn(argv) {
  vantrel.args = parse_args(argv);
  if (!("program" in vantrel.args)) os.exit();
}

function other_orders() {
  if (!orders)
    orders = vantrel.eval_script(ORDERS, `(function orders(parse_args, spawn) { ${io.slurp(ORDERS)};\n})`)(parse_args, spawn);
  return orders;
}

function cmd_args(argv) {
  argv = argv.slice(1);
  if (argv.length === 0) argv = ["spawn", "--program", "main.js"];
  else if (!ORDER_NAMES.includes(argv[0])) argv = ["spawn", "--program"].concat(argv);
  var name = argv[0];
  var rest = argv.slice(1);
  if (name === "spawn") spawn(rest);
  else other_orders()[name](name === "play" ? rest : positional(rest));
}

var cmd = {process: cmd_args, encode: parse_args, decode: unparse_args};
cmd.process[vantrel.DOC] = "Run the order named by an actor's arguments (spawn when the first is no order).\n:param argv: The arguments, the program path first.";
cmd.encode[vantrel.DOC] = "Turn an argument list into an options record.\n:param argv: The arguments.\n:return: One member per --option: its value, or true.";
cmd.decode[vantrel.DOC] = "Turn an options record into an argument list.\n:param record: The options.\n:return: --key followed by the value unless it is true, for each member.";
return cmd;

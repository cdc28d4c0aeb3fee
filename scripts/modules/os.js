var os = this;

// One line per function; a function this build of the module lacks is left
// undocumented rather than failing the module.
var texts = {
  make_transform: "Make a new transform node with no parent and return its object.",
  clean_transforms: "Recompute the matrices of this actor's changed transforms and run their change hooks.",
  platform: "The name of the operating system, such as \"Windows\", \"macOS\" or \"Linux\".",
  arch: "The processor architecture the program was built for, such as \"arm64\".",
  totalmem: "The installed memory in MiB.",
  freemem: "Always 0: free memory is not measured.",
  hostname: "The host name of this computer, or the empty text when it is unknown.",
  version: "The release text of the operating system's kernel, or the empty text when it is unknown.",
  kill: "Raise a signal in this process by its name: SIGABRT, SIGFPE, SIGILL, SIGINT, SIGSEGV or SIGTERM.",
  exit: "End the process with the given status code; the exit handlers run.",
  now: "Seconds since the program started, as a fraction.",
  openurl: "Open a URL with the system's handler for it.",
  sleep: "Block this actor's thread for the given seconds; zero or less returns at once.",
  battery_pct: "The battery charge in percent, or -1 when it is unknown.",
  battery_voltage: "Always undefined: the battery voltage is not reported.",
  battery_seconds: "The seconds of battery life left, or -1 when it is unknown.",
  power_state: "The power state: \"on battery\", \"no battery\", \"charging\", \"charged\", or undefined when unknown.",
  on: "Set the function that receives this actor's uncaught exceptions.",
  rusage: "The resource usage of this process as an object of ru_ fields (memory, faults, blocks, switches).",
  mallinfo: "Always undefined: allocator statistics are not reported.",
  env: "The value of an environment variable, or undefined when it is not set.",
  system: "Run a command through the system shell and return its raw status.",
  createprocess: "Start a program as a child process with the given argument list, its output shared with this one's.",
  createactor: "Start a new actor from a command line (an argument list, as $_.start builds it); messaging goes through $_.start.",
  mailbox_push: "Deliver a message record to the mailbox of the actor with the given id; it arrives in a later turn.",
  mailbox_exist: "Whether an actor with the given id exists in this process.",
  delay: "Call a function after the given seconds in a later turn of this actor; returns the timer's id (-1 when it is queued at once).",
  removetimer: "Cancel one of this actor's timers by its id; other ids do nothing.",
  register_actor: "Register this actor under an id with its message handler; the bootstrap does this once.",
  unneeded: "Set the function called once this actor has been idle (no letters, no timers) for the given seconds. Without one an idle actor is freed after one second; Infinity never calls it, which keeps the actor alive.",
  destroy: "Free this actor once its turn ends.",
  ioactor: "The id of the actor that forwards window and input events to its subscribers.",
};
os[vantrel.DOC] = {trace: "The process-wide trace flag, false at start: the bootstrap turns the profiler's call zones on while it is true."};

for (var name in texts) if (typeof os[name] === "function") os[name][vantrel.DOC] = texts[name];

return os;

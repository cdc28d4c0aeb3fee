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
};

for (var name in texts) if (typeof os[name] === "function") os[name][vantrel.DOC] = texts[name];

return os;

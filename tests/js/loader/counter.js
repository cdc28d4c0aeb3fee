globalThis.counter_runs = (globalThis.counter_runs || 0) + 1;
return {runs: globalThis.counter_runs}

globalThis.sections_runs = (globalThis.sections_runs || 0) + 1;
return {made: true};
---
this.program_ran = true;
this.module_made = $.made;

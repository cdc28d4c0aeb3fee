var js = this;

js[vantrel.DOC] = `The script engine of this actor: memory figures and limits, garbage collection, evaluation and dumps of the engine's shapes, atoms and classes.`;

js.cycle_hook[vantrel.DOC] = `Set the function the engine's cycle hook calls, or switch the hook off.
:param fn: Called with the function value concerned; undefined switches the hook off and keeps the last function.
:return: undefined.`;

js.dump_shapes[vantrel.DOC] = `Describe every object shape of the runtime.
:return: An object {shape_hash_size, shapes}; each shape has self, proto, ref_count, is_hashed, prop_size, prop_count and props.`;

js.dump_atoms[vantrel.DOC] = `Describe every atom of the runtime.
:return: An object {count, atom_size, hash_size, atoms}; each atom has index, hash, atom_type and value.`;

js.dump_class[vantrel.DOC] = `Count the live objects of the runtime per class.
:return: An array indexed by class id of {class_id, count, name}; classes without objects are holes.`;

js.dump_objects[vantrel.DOC] = `Reserved for a list of live objects.
:return: An empty array.`;

js.dump_type_overheads[vantrel.DOC] = `The allocator's overhead on the engine's main records.
:return: An array of {name, base_size, usable_size}.`;

js.stack_info[vantrel.DOC] = `The stack figures of the runtime.
:return: An object {used, maxSize} in bytes.`;

js.calc_mem[vantrel.DOC] = `The memory a value accounts for.
:param value: The value to measure; only strings that are not atoms count.
:return: The bytes, shared out over the string's references.`;

js.mem[vantrel.DOC] = `The engine's full memory accounting of this runtime.
:return: An object of counts and sizes: malloc_size, atom_count, obj_count, shape_size and more.`;

js.mem_limit[vantrel.DOC] = `Limit the memory the runtime may allocate.
:param bytes: The limit; negative or not a number gives 0, too large a value the largest limit.
:return: undefined.`;

js.gc_threshold[vantrel.DOC] = `Set how much allocation starts a garbage collection.
:param bytes: The threshold; negative or not a number gives 0.
:return: undefined.`;

js.max_stacksize[vantrel.DOC] = `Set the stack size the engine allows before throwing "stack overflow".
:param bytes: The size; 0 or more than the thread's stack gives what the thread can hold.
:return: undefined.`;

js.memstate[vantrel.DOC] = `A cheap snapshot of the runtime's memory.
:return: An object with malloc_size, malloc_limit, memory_used_size, gc_threshold, malloc_count and memory_used_count; the other counts are 0 (js.mem computes them).`;

js.gc[vantrel.DOC] = `Run a full garbage collection.
:return: undefined.`;

js.eval[vantrel.DOC] = `Evaluate source text as a global script in strict mode.
:param filename: The file name shown in errors and stacks.
:param source: The script text.
:return: The script's completion value; throws what the script throws.`;

js.rt_info[vantrel.DOC] = `The runtime's own figures: atoms, classes, stack and allocation.
:return: An object with atom_hash_size, atom_count, atom_size, class_count, stack_size, stack_top, stack_limit, malloc_gc_threshold and the malloc_state figures.`;

return js;

var debug = this;

debug[vantrel.DOC] = `The call stack of this actor: frames, their variables, functions and objects.`;

debug.stack_depth[vantrel.DOC] = `The number of frames on the call stack, this call's own included.
:return: A number.`;

debug.build_backtrace[vantrel.DOC] = `Describe the call stack, innermost frame first.
:return: An array of {id, name, filename, line}; this call itself is the first frame, named "(native)".`;

debug.closure_vars[vantrel.DOC] = `The variables a function has closed over.
:param fn: The function.
:return: An object of names and current values; empty for anything but a script function.`;

debug.local_vars[vantrel.DOC] = `The arguments and local variables of a frame.
:param depth: The frame, 0 being this call and 1 its caller.
:return: An object of names and values; empty for a native frame or a depth past the stack.`;

debug.fn_info[vantrel.DOC] = `Where a function comes from.
:param fn: The function.
:return: An object {filename} for a script function, else an empty object.`;

debug.backtrace_fns[vantrel.DOC] = `The functions on the call stack, innermost first.
:return: An array of function values.`;

debug.dump_obj[vantrel.DOC] = `Describe an object's engine record.
:param value: The object.
:return: An object {address, refs, shape, hashed, class, shape_refs, class_name}.`;

return debug;

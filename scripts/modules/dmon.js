var dmon = this;

dmon.watch[vantrel.DOC] = `Start watching the working directory and every folder below it, following no symbolic link. There is one watch for the whole process; from now on every change is queued, whether or not anybody polls. When the directory cannot be watched, nothing is watched, nothing is thrown and the reason is logged. The watch ends with unwatch, or when the actor that started it ends.
:return: undefined. Throws a ReferenceError "Already watching a directory." while a watch runs.`;

dmon.unwatch[vantrel.DOC] = `Stop the running watch, whichever actor started it. Changes queued before it stay queued until polled; none are added after it.
:return: undefined. Throws a ReferenceError "Not watching a directory." when no watch runs.`;

dmon.poll[vantrel.DOC] = `Hand every queued change to a callback, oldest first, and empty the queue; it never waits for changes. The queue is shared by every actor, so each change reaches one poll.
:param callback: Function called with each change {action, root, file, old}: action is "create", "delete", "modify" or "move"; root is the real path of the watched folder, ending in "/"; file is the changed path below root, whole; old is the previous path of a moved file, else "". An exception thrown by the callback is reported and the next changes still arrive. Without a function the queued changes are dropped.
:return: undefined.`;

return dmon;

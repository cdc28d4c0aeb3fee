var io = this;

io.rm[vantrel.DOC] = `Remove a file or an empty directory from the write directory.
:param path: The file or directory to remove.
:return: undefined; throws a ReferenceError when it cannot be removed.`;

io.mkdir[vantrel.DOC] = `Make a directory in the write directory, with any missing parents.
:param path: The directory to make.
:return: undefined; throws a ReferenceError on failure.`;

io.exists[vantrel.DOC] = `Tell whether a path exists in any mounted source.
:param path: The path to look for.
:return: true when some source has the path, else false.`;

io.stat[vantrel.DOC] = `Describe a file or directory.
:param path: The path to describe.
:return: An object {filesize, modtime, createtime, accesstime}; times are seconds since 1970, -1 when unknown.`;

io.slurpbytes[vantrel.DOC] = `Read a whole file as bytes.
:param path: The file to read.
:return: A new ArrayBuffer with the file's bytes; throws a ReferenceError when the file cannot be read whole.`;

io.slurp[vantrel.DOC] = `Read a whole file as text.
:param path: The file to read.
:return: The file's bytes read as UTF-8; throws a ReferenceError when the file cannot be read whole.`;

io.slurpwrite[vantrel.DOC] = `Write a whole file in the write directory, replacing what was there.
:param path: The file to write.
:param data: A string (written as UTF-8), an ArrayBuffer, a typed array or a DataView; any other value writes an empty file.
:return: undefined; throws a ReferenceError when the file cannot be written.`;

io.mount[vantrel.DOC] = `Mount a directory or archive in front of the search path.
:param source: The native directory or archive file.
:param mountpoint: Where it appears in the virtual tree; the root when undefined.
:return: undefined; throws a ReferenceError on failure.`;

io.unmount[vantrel.DOC] = `Remove a mounted source from the search path.
:param source: The same text that mounted it.
:return: undefined; throws a ReferenceError on failure.`;

io.writepath[vantrel.DOC] = `Make a native directory the write directory.
:param dir: The native directory.
:return: undefined; throws a ReferenceError on failure.`;

io.match[vantrel.DOC] = `Match a text against a glob pattern. "*" and "?" stay within one path component, "**/" spans directories, a leading "." must be matched literally; sets, POSIX classes and backslash escapes work.
:param pattern: The glob pattern.
:param text: The text to test.
:return: true when the pattern matches the whole text.`;

io.globfs[vantrel.DOC] = `List the files under a directory that no pattern excludes; an excluded directory is not entered.
:param patterns: An array of glob patterns, matched against paths from the root.
:param dir: The directory to start from ("" for the root).
:return: An array of file paths, each once.`;

io.enumerate[vantrel.DOC] = `List the entries of a directory, each once.
:param dir: The directory to list.
:param recurse: When true, subdirectories are listed too, their contents before themselves.
:return: An array of paths.`;

io.basedir[vantrel.DOC] = `The folder that holds the program.
:return: A native path.`;

io.prefdir[vantrel.DOC] = `The per-user writable folder of an application, made when missing.
:param org: The organisation name.
:param app: The application name.
:return: A native path; throws a ReferenceError when there is none.`;

io.open[vantrel.DOC] = `Open a file for writing in the write directory, replacing what was there.
:param path: The file to open.
:return: A PHYSFS_File object with close, write, buffer, tell and eof.`;

io.realdir[vantrel.DOC] = `The mounted source that provides a path.
:param path: The path to look up.
:return: The native directory or archive name, or undefined when no source has the path.`;

io.searchpath[vantrel.DOC] = `The mounted sources, in the order they are searched.
:return: An array of source names.`;

return io;

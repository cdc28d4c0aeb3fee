var miniz = this;

miniz.read[vantrel.DOC] = `Open a zip archive held in memory. Entry names are full stored paths; ASCII letters match without regard to case.
:param data: An ArrayBuffer holding the whole archive; the reader keeps it.
:return: A zip reader with mod(path), exists(path) and slurp(path, as_string), or undefined when the data is no readable archive.`;

miniz.write[vantrel.DOC] = `Start a zip archive in a file of the host file system (an existing file is replaced). Entries are added with add_file(path, arrayBuffer); the archive is complete once the writer is released or its actor ends.
:param path: The host path of the archive.
:return: A zip writer.`;

return miniz;

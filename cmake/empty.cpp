// The kernels check links the kernel library whole into a library of its own.

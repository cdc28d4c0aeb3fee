// This game draws through the GPU: its image handles load onto the device.
return use("sdl_gpu");

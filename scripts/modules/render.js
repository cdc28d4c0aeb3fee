// The render back end in use: the SDL 2D renderer.
return use("sdl_render");

// The recording back end stands in for the renderer.
return use("lib/recording_render.js");

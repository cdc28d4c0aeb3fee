// Image handles and fonts made up for the suite, over the native module.
return use("lib/graphics_stub.js")(this);

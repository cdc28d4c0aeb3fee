var b = use("cyc_b");
return {b: b}

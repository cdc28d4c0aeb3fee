var a = use("cyc_a");
return {a: a}

// A module whose optional module is missing.
var absent;
try {
  absent = use("no_such_optional_module");
} catch (e) {
  absent = undefined;
}
return {absent: absent};

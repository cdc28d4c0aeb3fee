return {a: 1};
// a comment line

return {a: 1};

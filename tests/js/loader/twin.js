return {which: "twin.js"}

return {which: "twin.js.js"}

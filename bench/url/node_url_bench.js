// Parse + serialize with Node.js's URL over the same inputs as url_bench:
// prints {"wpt": URLs per second, "http": URLs per second} as one line.
"use strict";
const fs = require("fs");

const [wptFile, addressesFile] = process.argv.slice(2);
const wpt = JSON.parse(fs.readFileSync(wptFile, "utf8"))
  .filter((entry) => typeof entry !== "string")
  .map((entry) => [entry.input, entry.base === null ? undefined : entry.base]);
const http = fs.readFileSync(addressesFile, "utf8").split("\n").filter((line) => line !== "")
  .map((line) => [line, undefined]);

function rate(cases) {
  let sink = 0;
  const pass = () => {
    for (const [input, base] of cases) {
      try {
        sink += new URL(input, base).href.length;
      } catch {
        sink += 1;
      }
    }
  };
  for (let i = 0; i < 200; i++) pass();
  let passes = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0n;
  while (elapsed < 1_000_000_000n) {
    pass();
    passes++;
    elapsed = process.hrtime.bigint() - start;
  }
  if (sink === 0) throw new Error("nothing parsed");
  return (passes * cases.length) / (Number(elapsed) / 1e9);
}

console.log(JSON.stringify({ wpt: rate(wpt), http: rate(http) }));

#!/usr/bin/env node
// A stand-in helper for what the client does on its own: it appends every
// request line to FAKE_LOG and answers status and requestPermission from
// FAKE_SWITCH: "off" (the accessibility switch is off until asked for),
// "on", or "stuck" (it stays off when asked for).
import { appendFileSync } from "node:fs";
import { createInterface } from "node:readline";

let accessibility = process.env.FAKE_SWITCH === "on";
createInterface({ input: process.stdin }).on("line", (line) => {
  appendFileSync(process.env.FAKE_LOG, line + "\n");
  const { id, op } = JSON.parse(line);
  if (op === "requestPermission" && process.env.FAKE_SWITCH !== "stuck") accessibility = true;
  const result = op === "status" || op === "requestPermission" ? { accessibility, screen: true } : {};
  process.stdout.write(JSON.stringify({ id, result }) + "\n");
});

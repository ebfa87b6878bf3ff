// Checks the exchanges that the process and desktop tests logged (records
// "PID<TAB>in|out<TAB>LINE", see tests/support/exchange_log.h) against the
// schemas: every response must match the schema of the response to its
// request's op, and every request the binary answered with a result must
// match that op's request schema.
//
// node check-exchanges.mjs LOG [--require-results op,op,...]
import { readFileSync } from "node:fs";
import { explain, loadValidators, operations } from "./validators.mjs";

const [logPath, ...rest] = process.argv.slice(2);
const required = (() => {
  const i = rest.indexOf("--require-results");
  return i < 0 ? [] : rest[i + 1].split(",").filter(Boolean);
})();

const v = loadValidators();
const failures = [];
const validated = Object.fromEntries(operations.map((op) => [op, { result: 0, error: 0 }]));
let unpaired = 0;
let responses = 0;

// Per helper process, the latest request sent with each id.
const sent = new Map();

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function fail(where, what, line) {
  failures.push(`${where}: ${what}\n    ${line.length > 300 ? line.slice(0, 300) + "..." : line}`);
}

const log = readFileSync(logPath, "utf8").split("\n");
log.forEach((record, index) => {
  if (!record) return;
  const first = record.indexOf("\t");
  const second = record.indexOf("\t", first + 1);
  if (first < 0 || second < 0) return fail(`record ${index + 1}`, "not PID<TAB>DIR<TAB>LINE", record);
  const pid = record.slice(0, first);
  const direction = record.slice(first + 1, second);
  const line = record.slice(second + 1);
  if (!sent.has(pid)) sent.set(pid, new Map());
  const requests = sent.get(pid);

  if (direction === "in") {
    const request = parseJson(line);
    if (request && typeof request === "object" && typeof request.op === "string" && Number.isInteger(request.id)) {
      requests.set(request.id, { op: request.op, request, line });
    }
    return;
  }
  responses++;
  const response = parseJson(line);
  const where = `record ${index + 1} (helper ${pid})`;
  if (response === undefined) return fail(where, "the response is not JSON", line);
  if (!v.anyResponse(response)) return fail(where, `no response schema matches: ${explain(v.anyResponse)}`, line);
  // The answer belongs to the latest request with its id in that session.
  const asked = response.id === 0 ? undefined : requests.get(response.id);
  if (!asked || !operations.includes(asked.op)) {
    unpaired++;
    return;
  }
  const byOp = v.response[asked.op];
  if (!byOp(response)) return fail(where, `not a response to "${asked.op}": ${explain(byOp)}`, line);
  if ("result" in response) {
    validated[asked.op].result++;
    const schema = v.request[asked.op];
    if (!schema(asked.request)) {
      fail(where, `the binary answered a request its schema refuses: ${explain(schema)}`, asked.line);
    }
  } else {
    validated[asked.op].error++;
  }
});

for (const [op, n] of Object.entries(validated)) {
  if (n.result || n.error) console.log(`${op.padEnd(18)} ${n.result} results, ${n.error} refusals`);
}
console.log(`${responses} responses checked (${unpaired} against the schema of any response only)`);
for (const op of required) {
  if (!validated[op]?.result) failures.push(`no result of "${op}" was logged: the tests did not exercise it`);
}
if (responses === 0) failures.push(`no responses in ${logPath}: were the tests run with DH_RESPONSE_LOG set?`);
if (failures.length) {
  console.log(failures.join("\n"));
  console.log(`${responses - failures.length} passed, ${failures.length} failed`);
  process.exit(1);
}

// The protocol's schemas, compiled once: a validator per request and per
// response of every operation, and one for any response.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import Ajv2020 from "ajv/dist/2020.js";

export const schemaDir = join(dirname(fileURLToPath(import.meta.url)), "..");
const base = "desktop-helper:/schema/";

export const operations = [
  "status", "requestPermission", "apps", "setApproved", "screenshot", "activate_app", "zoom",
  "click", "scroll", "move", "drag", "type_text", "press_key", "cancel",
];

export function loadValidators() {
  // strict: a misspelt keyword in a schema is an error, not a silent no-op.
  const ajv = new Ajv2020({ strict: true, allowUnionTypes: true, allErrors: false });
  for (const name of readdirSync(schemaDir).filter((n) => n.endsWith(".json"))) {
    ajv.addSchema(JSON.parse(readFileSync(join(schemaDir, name), "utf8")));
  }
  const get = (name) => {
    const validate = ajv.getSchema(base + name);
    if (!validate) throw new Error(`no schema ${name}`);
    return validate;
  };
  const request = {}, response = {};
  for (const op of operations) {
    request[op] = get(`${op}.request.json`);
    response[op] = get(`${op}.response.json`);
  }
  return { request, response, anyRequest: get("request.json"), anyResponse: get("response.json"), ajv };
}

export function explain(validate) {
  return (validate.errors ?? [])
    .slice(0, 3)
    .map((e) => `${e.instancePath || "/"} ${e.message}`)
    .join("; ");
}

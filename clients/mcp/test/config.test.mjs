// The server's configuration from its arguments and environment.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { parseConfig, UsageError } from "../dist/config.js";

describe("screenshot bounds in the configuration", () => {
  it("takes them from the environment, the arguments winning", () => {
    const cases = [
      // [arguments, environment, maxSide, maxPixels]
      [[], {}, undefined, undefined],
      [["--max-side", "720"], {}, 720, undefined],
      [["--max-pixels=100000"], {}, undefined, 100000],
      [[], { DESKTOP_HELPER_MAX_SIDE: "64", DESKTOP_HELPER_MAX_PIXELS: "2073600" }, 64, 2073600],
      [["--max-side", "1440"], { DESKTOP_HELPER_MAX_SIDE: "720" }, 1440, undefined],
      // An empty setting is no setting (an "env" block with the key left blank).
      [[], { DESKTOP_HELPER_MAX_SIDE: "", DESKTOP_HELPER_MAX_PIXELS: "" }, undefined, undefined],
    ];
    for (const [argv, env, maxSide, maxPixels] of cases) {
      const config = parseConfig(argv, env);
      assert.deepEqual([config.maxSide, config.maxPixels], [maxSide, maxPixels], `${argv} ${JSON.stringify(env)}`);
    }
  });

  it("refuses a value the helper would refuse on every call", () => {
    const cases = [
      [["--max-side", "63"], {}],
      [["--max-side", "1441"], {}],
      [["--max-side", "720.5"], {}],
      [["--max-side", "-720"], {}],
      [["--max-side", "0x2d0"], {}],
      [["--max-pixels", "4095"], {}],
      [["--max-pixels", "2073601"], {}],
      [["--max-pixels"], {}],
      [[], { DESKTOP_HELPER_MAX_SIDE: "big" }],
      [[], { DESKTOP_HELPER_MAX_PIXELS: "1e5" }],
    ];
    for (const [argv, env] of cases) {
      assert.throws(() => parseConfig(argv, env), UsageError, `${argv} ${JSON.stringify(env)}`);
    }
  });
});

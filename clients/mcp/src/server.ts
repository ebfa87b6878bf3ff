#!/usr/bin/env node
// desktop-helper-mcp: a stdio MCP server over one desktop-helper process.
// The approval list is fixed at start from the user's configuration.
import { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";
import { StdioServerTransport } from "@modelcontextprotocol/sdk/server/stdio.js";
import { DesktopHelper, DesktopHelperRefusal } from "desktop-helper-client";

import { parseConfig, usage, UsageError } from "./config.js";
import { checkSession } from "./session.js";
import { registerTools } from "./tools.js";

async function main(): Promise<number> {
  let config;
  try {
    config = parseConfig(process.argv.slice(2), process.env);
  } catch (error) {
    if (!(error instanceof UsageError)) throw error;
    process.stderr.write(`desktop-helper-mcp: ${error.message}\n${usage}\n`);
    return 2;
  }

  // Typing needs the accessibility permission; on X11 asking for it
  // switches the session's accessibility bus on, as the user's desktop
  // would when an assistive tool starts.
  const helper = await DesktopHelper.start({ path: config.helperPath, requestAccessibility: true });
  try {
    await helper.setApproved(config.approved);
  } catch (error) {
    const why = error instanceof DesktopHelperRefusal && error.code === "invalid_approval"
      ? "more than 30 ids, or an application that may never be controlled"
      : String(error);
    process.stderr.write(`desktop-helper-mcp: the approval list was refused (${why})\n`);
    await helper.close();
    return 2;
  }

  // A server that could only refuse every tool ends here, saying why, so
  // the user sees it in the client's log instead of a model meeting
  // "permission_missing" on every call.
  const session = await checkSession(config.helperPath);
  if (!session.ok) {
    process.stderr.write(
      "desktop-helper-mcp: the desktop session lacks what the helper needs:\n" +
        session.missing.map((line) => `  ${line}\n`).join("") +
        "desktop-helper-mcp: pass DISPLAY and DBUS_SESSION_BUS_ADDRESS in the server's \"env\" block " +
        "(MCP clients start servers without them); see the README.\n",
    );
    await helper.close();
    return 1;
  }

  const server = new McpServer({ name: "desktop-helper", version: "0.1.0" });
  registerTools(server, helper, config);
  const transport = new StdioServerTransport();
  const closed = new Promise<void>((resolve) => {
    transport.onclose = resolve;
    process.stdin.once("end", resolve);
  });
  await server.connect(transport);
  await closed;
  await helper.close();
  return 0;
}

main().then(
  (status) => process.exit(status),
  (error) => {
    process.stderr.write(`desktop-helper-mcp: ${error instanceof Error ? error.message : error}\n`);
    process.exit(1);
  },
);

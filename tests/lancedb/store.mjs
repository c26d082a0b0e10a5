// SPDX-License-Identifier: Apache-2.0
// LanceDB stores made and judged by the real client, as a service uses it.
//
//   node store.mjs build DIR       make a store at DIR (created if missing)
//   node store.mjs judge DIR       does DIR hold a purged store a client can use?
//   node store.mjs append DIR      keep adding rows to DIR's table "documents"
//   node store.mjs tables DIR      print DIR's table names, one a line
//
// The client is the npm package @lancedb/lancedb, loaded from the folder
// named by QUORIN_LANCEDB_CLIENT (the folder that holds node_modules/),
// by default build/lancedb-client/ of the source tree, where
// dev/lancedb_client.sh installs it.
//
// Exit statuses, for every subcommand:
//   0   done; for judge: the store passed
//   1   judge: the store failed, and what was found is printed on stdout;
//       the other subcommands: the client failed (its error on stderr)
//   2   wrong usage
//   77  the client cannot be loaded (a test skips); the reason on stdout
//
// build: two tables, each made in several versions (a creation and three
//   or two adds), a deletion of rows in each, a scalar index on each
//   (B-tree on documents.id, bitmap on events.kind); then every file and
//   folder of the store is fsynced, and so is each folder above it up to
//   the first that existed before (the store's parent at least), so that
//   the store is on the disk when build exits. DIR may exist, empty.
//   Prints one line of JSON: the tables, their versions, rows and
//   indices, and the number of entries under DIR. Fails when the store
//   does not read back as written.
// judge: passes when DIR is a directory, the client opens it and lists no
//   table, creates a table "fresh" of one row there, and a vector search
//   of that table returns the row. It leaves "fresh" in DIR. It prints how
//   many entries DIR held before; on a failure, also the table names it
//   found and every entry under DIR.
// append: opens the table "documents" of DIR and adds one row at a time
//   (one new version each) until an add fails or SIGTERM or SIGINT comes.
//   Prints "ready" once the first add is done, and on the way out one line
//   of JSON: the rows added and the error that stopped it, if one did;
//   exits 0 either way.
// tables: the names, one a line, as the client lists them.

import { createRequire } from "node:module";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const DIMENSION = 4;

function clientFolder() {
  const named = process.env.QUORIN_LANCEDB_CLIENT;
  if (named) return path.resolve(named);
  const here = path.dirname(fileURLToPath(import.meta.url));
  return path.resolve(here, "..", "..", "build", "lancedb-client");
}

function loadClient() {
  const folder = clientFolder();
  const require = createRequire(path.join(folder, "package.json"));
  try {
    return require("@lancedb/lancedb");
  } catch (error) {
    console.log(`skipped: the LanceDB client cannot be loaded from ${folder}: ` +
                `${error.message.split("\n")[0]} (bash dev/lancedb_client.sh installs it)`);
    process.exit(77);
  }
}

// Rows whose vectors all differ, so that a nearest-neighbour search has
// one right answer.
function documents(first, count) {
  const rows = [];
  for (let id = first; id < first + count; id++) {
    rows.push({
      id,
      text: `document ${id}`,
      vector: Array.from({ length: DIMENSION }, (_, i) => id + i / 10),
    });
  }
  return rows;
}

function events(first, count) {
  const kinds = ["open", "read", "write", "close"];
  const rows = [];
  for (let n = first; n < first + count; n++) {
    rows.push({
      seq: n,
      kind: kinds[n % kinds.length],
      vector: Array.from({ length: DIMENSION }, (_, i) => -n - i / 10),
    });
  }
  return rows;
}

// Every entry below `top`, as paths relative to it, in a stable order.
function entries(top) {
  const found = [];
  const pending = [""];
  while (pending.length > 0) {
    const relative = pending.pop();
    let names;
    try {
      names = fs.readdirSync(path.join(top, relative), { withFileTypes: true });
    } catch {
      continue;
    }
    for (const entry of names) {
      const inner = path.join(relative, entry.name);
      found.push(inner);
      if (entry.isDirectory()) pending.push(inner);
    }
  }
  return found.sort();
}

function fsyncPath(target) {
  const fd = fs.openSync(target, fs.constants.O_RDONLY);
  try {
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
}

// Files first, then their folders from the deepest up, then the folders
// above DIR up to the first that was there before build: what a power cut
// after build exits can no longer undo.
function syncStore(dir, existed) {
  const all = entries(dir).map((inner) => path.join(dir, inner));
  const folders = [];
  for (const entry of all) {
    if (fs.lstatSync(entry).isDirectory()) folders.push(entry);
    else fsyncPath(entry);
  }
  folders.sort((a, b) => b.length - a.length);
  for (const folder of folders) fsyncPath(folder);
  for (let folder = dir; ; folder = path.dirname(folder)) {
    fsyncPath(folder);
    if (folder === existed) break;
  }
}

// The nearest of DIR's ancestors that exists now (DIR's parent at most).
function firstExisting(dir) {
  let folder = path.dirname(dir);
  while (!fs.existsSync(folder)) folder = path.dirname(folder);
  return folder;
}

async function build(lancedb, dir) {
  dir = path.resolve(dir);
  const existed = firstExisting(dir);
  const db = await lancedb.connect(dir);

  const docs = await db.createTable("documents", documents(0, 16));
  for (let batch = 1; batch <= 3; batch++) {
    await docs.add(documents(batch * 16, 16));
  }
  await docs.delete("id % 5 = 0");
  await docs.createIndex("id", { config: lancedb.Index.btree() });

  const log = await db.createTable("events", events(0, 12));
  for (let batch = 1; batch <= 2; batch++) {
    await log.add(events(batch * 12, 12));
  }
  await log.delete("kind = 'close'");
  await log.createIndex("kind", { config: lancedb.Index.bitmap() });

  // Read back what a service would rely on before calling it a store.
  const expected = { documents: 64 - 13, events: 36 - 9 };
  const names = await db.tableNames();
  const summary = { tables: {} };
  for (const [name, rows] of Object.entries(expected)) {
    const table = await db.openTable(name);
    const counted = await table.countRows();
    const indices = (await table.listIndices()).map((index) => index.name);
    if (counted !== rows || indices.length !== 1) {
      throw new Error(`${name} reads back ${counted} rows and indices ` +
                      `${JSON.stringify(indices)}, not ${rows} rows and one index`);
    }
    summary.tables[name] = {
      versions: (await table.listVersions()).length,
      rows: counted,
      indices,
    };
  }
  if (JSON.stringify(names) !== JSON.stringify(Object.keys(expected))) {
    throw new Error(`the store lists ${JSON.stringify(names)}`);
  }
  syncStore(dir, existed);
  summary.entries = entries(dir).length;
  console.log(JSON.stringify(summary));
  return 0;
}

async function judge(lancedb, dir) {
  const problems = [];
  let names = null;
  const before = entries(dir).length;
  try {
    if (!fs.lstatSync(dir).isDirectory()) problems.push(`${dir} is not a directory`);
  } catch (error) {
    problems.push(`${dir}: ${error.message}`);
  }
  if (problems.length === 0) {
    try {
      const db = await lancedb.connect(dir);
      names = await db.tableNames();
      if (names.length !== 0) {
        problems.push(`the client lists ${names.length} table(s): ${names.join(", ")}`);
      } else {
        const row = { id: 7, text: "after the purge", vector: [0.5, 0.25, 0.125, 1] };
        const fresh = await db.createTable("fresh", [row]);
        const found = await fresh.search(row.vector).limit(1).toArray();
        if (found.length !== 1 || found[0].id !== row.id || found[0].text !== row.text) {
          problems.push(`the search of a new table returned ${JSON.stringify(found)}`);
        }
        const after = await db.tableNames();
        if (JSON.stringify(after) !== '["fresh"]') {
          problems.push(`after the creation the client lists ${JSON.stringify(after)}`);
        }
      }
    } catch (error) {
      problems.push(`the client failed: ${error.message.split("\n")[0]}`);
    }
  }
  if (problems.length === 0) {
    console.log(`judged: ${dir} held ${before} entries and lists no table, ` +
                "and a new table is found by a search");
    return 0;
  }
  for (const problem of problems) console.log(`FAIL: ${problem}`);
  const left = entries(dir);
  console.log(`${left.length} entries under ${dir}${left.length ? ":" : ""}`);
  for (const entry of left) console.log(`  ${entry}`);
  return 1;
}

async function append(lancedb, dir) {
  let stop = false;
  process.on("SIGTERM", () => { stop = true; });
  process.on("SIGINT", () => { stop = true; });
  let added = 0;
  let failure = null;
  try {
    const db = await lancedb.connect(dir);
    const table = await db.openTable("documents");
    for (let id = 1_000_000; !stop; id++) {
      await table.add(documents(id, 1));
      added++;
      if (added === 1) console.log("ready");
    }
  } catch (error) {
    failure = error.message.split("\n")[0];
  }
  console.log(JSON.stringify({ added, stopped_by: failure }));
  return 0;
}

async function tables(lancedb, dir) {
  const db = await lancedb.connect(dir);
  for (const name of await db.tableNames()) console.log(name);
  return 0;
}

const COMMANDS = { build, judge, append, tables };

async function main() {
  const [command, dir, ...rest] = process.argv.slice(2);
  if (!Object.hasOwn(COMMANDS, command ?? "") || !dir || rest.length > 0) {
    console.error(`usage: node store.mjs ${Object.keys(COMMANDS).join("|")} DIR`);
    return 2;
  }
  const lancedb = loadClient();
  try {
    return await COMMANDS[command](lancedb, dir);
  } catch (error) {
    console.error(`${command} ${dir}: ${error.stack || error}`);
    return 1;
  }
}

process.exitCode = await main();

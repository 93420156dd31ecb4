#!/usr/bin/env node
// Stand-in for the local agent program, for tests only. Started as
//   node <this file> --serve --port N    a server on 127.0.0.1:N
//   node <this file> --version           prints its version
// It behaves as the control file $HOME/agent-standin/control.json says (read at
// start and again for every request) and appends what it saw to
// $HOME/agent-standin/records.jsonl, one JSON object a line.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const path = require('path');

const folder = path.join(process.env.HOME || '/nonexistent', 'agent-standin');
const controlFile = path.join(folder, 'control.json');
const recordsFile = path.join(folder, 'records.jsonl');

function control() {
  try {
    return JSON.parse(fs.readFileSync(controlFile, 'utf8'));
  } catch (e) {
    return {};
  }
}

function record(entry) {
  entry.pid = process.pid;
  try {
    fs.mkdirSync(folder, { recursive: true });
    fs.appendFileSync(recordsFile, JSON.stringify(entry) + '\n');
  } catch (e) {
    // A test that reads no records does not care.
  }
}

const settings = control();

// Never outlive the test: end when the parent has gone (unless the control file
// asks for a server that stays, to show that the application ends it), and after
// five minutes.
const parent = process.ppid;
if (!settings.outliveParent) {
  setInterval(() => {
    if (process.ppid !== parent) process.exit(0);
  }, 250).unref();
}
setTimeout(() => process.exit(0), 300000).unref();

if (settings.ignoreTerm) process.on('SIGTERM', () => {});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const out = (text) => process.stdout.write(text);

const floodLine = 'flood ' + 'x'.repeat(90) + '\n';

function flood(bytes) {
  for (let written = 0; written < bytes; written += floodLine.length) out(floodLine);
}

// Writes `piece` again and again, as fast as the reader takes it, until the
// reader has gone or `limit` bytes have been written.
async function pour(stream, piece, limit) {
  let closed = false;
  stream.once('close', () => (closed = true));
  stream.on('error', () => (closed = true));
  for (let written = 0; written < limit && !closed; written += piece.length) {
    if (stream.write(piece)) continue;
    await new Promise((resolve) => {
      const done = () => {
        stream.off('drain', done);
        stream.off('close', done);
        resolve();
      };
      stream.on('drain', done);
      stream.on('close', done);
    });
  }
}

const args = process.argv.slice(2);
record({ event: 'start', script: process.argv[1], argv: args, env: process.env });

if (args[0] === '--version') {
  runVersion(settings);
} else if (args[0] === '--serve') {
  serve(settings, Number(args[args.indexOf('--port') + 1]));
} else {
  out('unknown arguments\n');
  process.exit(2);
}

function runVersion(settings) {
  switch (settings.versionMode || 'normal') {
    case 'empty':
      process.exit(0);
    case 'hang':
      // Ignores the termination request as well.
      process.on('SIGTERM', () => {});
      out('still thinking\n');
      setInterval(() => {}, 1000);
      return;
    case 'held':
      // Writes into the folder `heldBy` names: on a frozen disk the write waits in
      // the kernel, where no signal reaches it, until the disk thaws.
      fs.writeFileSync(path.join(settings.heldBy, 'held'), 'held\n');
      process.exit(0);
    case 'slow':
      out('partial ' + (settings.version || '0.0.0') + '\n');
      setInterval(() => {}, 1000);
      return;
    default:
      out('WorkBuddy CLI stand-in\n' + (settings.version || '2.9.0-standin') + '\n\n');
      process.exit(0);
  }
}

async function announce(mode, password, port) {
  const key = process.env.CODEBUDDY_API_KEY;
  out('WorkBuddy stand-in 启动中\n');
  out('config ' + process.env.CODEBUDDY_CONFIG_DIR + '\n');
  if (key) out('key in use: ' + key + '\n');
  switch (mode) {
    case 'split-password':
      for (const piece of ['Pass', 'word ', password.slice(0, 9), password.slice(9) + '\n']) {
        out(piece);
        await sleep(40);
      }
      break;
    case 'password-own-line':
      out('Password\n');
      await sleep(40);
      out('\n' + password + '\n');
      break;
    case 'split-utf8': {
      const bytes = Buffer.from('中文日志：准备就绪\n密码 Password ' + password + '\n', 'utf8');
      // Cuts inside the second character and inside "码".
      for (const [from, to] of [[0, 4], [4, 34], [34, bytes.length]]) {
        process.stdout.write(bytes.subarray(from, to));
        await sleep(40);
      }
      break;
    }
    case 'flood':
      flood(2 * 1024 * 1024);
      out('Password ' + password + '\n');
      break;
    default:
      out('Password ' + password + '\n');
  }
  out('listening on http://127.0.0.1:' + port + '\n');
}

function serve(settings, port) {
  if (settings.helper) {
    // A child in the server's process group that ignores the termination request too.
    require('child_process').spawn(process.execPath,
      ['-e', "process.on('SIGTERM', () => {}); setTimeout(() => {}, 300000);"],
      { stdio: 'ignore' });
  }
  const mode = settings.start || 'normal';
  if (mode === 'silent-exit') process.exit(1);
  if (mode === 'silent') {
    setInterval(() => {}, 1000);
    return;
  }
  if (mode === 'module-not-found') {
    out("Error: Cannot find module '../dist/codebuddy-headless.js'\n");
    out("  code: 'MODULE_NOT_FOUND'\n");
    process.exit(1);
  }
  if (mode === 'echo-key') {
    // A program that prints its key and then hangs without a password.
    out('using key ' + (process.env.CODEBUDDY_API_KEY || '') + ' for login\n');
    setInterval(() => {}, 1000);
    return;
  }
  if (mode === 'flood-endless') {
    // Console output without end and without the password.
    pour(process.stdout, floodLine.repeat(512), settings.floodBytes || 2 ** 34);
    setInterval(() => {}, 1000);
    return;
  }
  if (mode === 'chatter') {
    // Output that never holds the password.
    out('Password reset required\nstarting ' + 'é'.repeat(200) + '\n');
    setInterval(() => {}, 1000);
    return;
  }

  const password = crypto.randomBytes(18).toString('base64url');
  const state = { password, connections: new Map(), sessions: new Set(), prompts: [] };
  const server = http.createServer((req, res) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (piece) => (body += piece));
    req.on('end', () => handle(state, req, res, body));
  });
  record({ event: 'password', password });
  server.listen(port, '127.0.0.1', () => announce(mode, password, port));
}

function json(res, status, object) {
  res.writeHead(status, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify(object));
}

function events(res) {
  res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
  return (message) => res.write('data: ' + JSON.stringify(message) + '\n\n');
}

// One event line of `settings.longLine` bytes (the line feed not counted).
function longLine(res, settings) {
  res.write('data: ' + 'x'.repeat(Math.max(0, settings.longLine - 6)) + '\n\n');
}

function handle(state, req, res, body) {
  const settings = control();
  record({ event: 'request', method: req.method, path: req.url, headers: req.headers, body });
  if (settings.floodOnRequest) flood(settings.floodOnRequest);
  const auth = req.headers['authorization'] || '';
  const marked = req.headers['x-codebuddy-request'] === '1';

  if (req.method === 'GET' && req.url === '/api/v1/health') {
    if (auth !== 'Bearer ' + state.password || !marked) return json(res, 401, { error: 'auth' });
    if (settings.health === 'fail') {
      res.writeHead(503);
      return res.end('starting');
    }
    return json(res, 200, { status: 'ok' });
  }

  if (req.method === 'POST' && req.url === '/api/v1/acp/connect') {
    if (auth !== 'Bearer ' + state.password || !marked) return json(res, 401, { error: 'auth' });
    if (settings.connect === 'bad') return json(res, 200, { connectionId: 'only-half' });
    if (settings.connect === 'endless') {
      // An object whose first text never ends.
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.write('{"connectionId":"');
      return pour(res, 'x'.repeat(1 << 16), 2 ** 34);
    }
    const connectionId = 'conn-' + crypto.randomBytes(6).toString('hex');
    const sessionToken = 'tok-' + crypto.randomBytes(12).toString('hex');
    state.connections.set(connectionId, sessionToken);
    return json(res, 200, { connectionId, sessionToken });
  }

  if (req.method === 'POST' && req.url === '/api/v1/acp') {
    const connectionId = req.headers['acp-connection-id'];
    const accepted = (req.headers['accept'] || '').includes('text/event-stream');
    if (!state.connections.has(connectionId) ||
        auth !== 'Bearer ' + state.connections.get(connectionId) || !marked || !accepted)
      return json(res, 401, { error: 'auth' });
    let message;
    try {
      message = JSON.parse(body);
    } catch (e) {
      return json(res, 400, { error: 'body' });
    }
    return rpc(state, settings, message, req, res);
  }

  json(res, 404, { error: 'not found' });
}

function rpc(state, settings, message, req, res) {
  const reply = (fields) => Object.assign({ jsonrpc: '2.0', id: message.id }, fields);
  if (message.method === 'initialize') {
    const mode = settings.initialize || 'ok';
    if (mode === 'close') {
      res.writeHead(200, { 'Content-Type': 'text/event-stream' });
      return res.end();
    }
    const send = events(res);
    if (mode === 'silent') return;
    if (mode === 'error') return send(reply({ error: { code: -32600, message: 'bad version' } }));
    if (mode === 'bare') return send(reply({}));
    if (mode === 'long-line') longLine(res, settings);
    const ok = message.params && message.params.protocolVersion === 1;
    send(reply(ok ? { result: { protocolVersion: 1, agentCapabilities: {} } }
                  : { error: { code: -32602, message: 'protocolVersion' } }));
    // The stream stays open; what comes on it later is not for any request.
    setTimeout(() => send({ jsonrpc: '2.0', id: 3, result: { stopReason: 'refusal' } }), 100);
    return;
  }

  if (message.method === 'session/new') {
    const mode = settings.sessionNew || 'ok';
    if (mode === 'close') {
      res.writeHead(200, { 'Content-Type': 'text/event-stream' });
      return res.end();
    }
    const send = events(res);
    if (mode === 'silent') return;
    if (mode === 'error') return send(reply({ error: { code: -32000, message: 'no quota' } }));
    if (mode === 'long-line') longLine(res, settings);
    const sessionId = 'sess-' + crypto.randomBytes(6).toString('hex');
    state.sessions.add(sessionId);
    send(reply({ result: { sessionId } }));
    return res.end();
  }

  if (message.method === 'session/prompt') return prompt(state, settings, message, reply, res);

  events(res)(reply({ error: { code: -32601, message: 'method not found' } }));
  res.end();
}

const chunk = (sessionId, text) => ({
  jsonrpc: '2.0',
  method: 'session/update',
  params: { sessionId, update: { sessionUpdate: 'agent_message_chunk', content: { type: 'text', text } } },
});

async function prompt(state, settings, message, reply, res) {
  const params = message.params || {};
  const sessionId = params.sessionId;
  const text = ((params.prompt || [])[0] || {}).text || '';
  const send = events(res);
  if (!state.sessions.has(sessionId))
    return res.end('data: ' + JSON.stringify(reply({ error: { code: -32001, message: 'no session' } })) + '\n\n');

  const answer = async (pieces) => {
    for (const piece of pieces) {
      send(chunk(sessionId, piece));
      await sleep(20);
    }
    send(reply({ result: { stopReason: 'end_turn' } }));
    res.end();
  };
  const refuse = (meta) => {
    const result = { stopReason: 'refusal' };
    if (meta !== undefined) result._meta = { 'codebuddy.ai/errorMessage': meta };
    send(reply({ result }));
    res.end();
  };

  switch (settings.prompt || 'answer') {
    case 'refusal':
      return refuse(undefined);
    case 'refusal-details':
      return refuse(JSON.stringify({ message: 'outer', data: { details: '账号额度已用完' } }));
    case 'refusal-message':
      return refuse(JSON.stringify({ message: '请先登录 WorkBuddy' }));
    case 'refusal-text':
      return refuse('额'.repeat(100) + 'x'.repeat(100));
    case 'error':
      send(chunk(sessionId, '半句'));
      send(reply({ error: { code: -32603, message: 'internal' } }));
      return res.end();
    case 'empty':
      send(chunk(sessionId, '  \n '));
      send(reply({ result: { stopReason: 'end_turn' } }));
      return res.end();
    case 'silent':
      send(chunk(sessionId, '想一想'));
      return;
    case 'long-line':
      // The answer goes on after the long line, for a reader that would take it.
      send(chunk(sessionId, '前半'));
      longLine(res, settings);
      return answer(['后半']);
    case 'endless': {
      // Valid pieces of the answer, without end.
      const event = 'data: ' + JSON.stringify(chunk(sessionId, '长'.repeat(1 << 14))) + '\n\n';
      return pour(res, event.repeat(16), 2 ** 34);
    }
    case 'die':
      send(chunk(sessionId, '说到一半'));
      await sleep(50);
      process.exit(3);
    case 'stray':
      send({ jsonrpc: '2.0', id: 1, result: { protocolVersion: 1 } });
      send({ jsonrpc: '2.0', id: 2, result: { sessionId: 'other' } });
      send({ jsonrpc: '2.0', method: 'session/update',
             params: { sessionId, update: { sessionUpdate: 'tool_call', content: { text: '不算' } } } });
      res.write('event: message\n: keep-alive\ndata: [DONE]\ndata: not json\n\n');
      // One event cut in two, with CR LF line ends.
      const first = JSON.stringify(chunk(sessionId, '第一'));
      res.write('data: ' + first.slice(0, 25));
      await sleep(40);
      res.write(first.slice(25) + '\r\n\r\n');
      res.write('data: ' + JSON.stringify(chunk(sessionId, '第二')) + '\r\n' +
                'data: ' + JSON.stringify(chunk(sessionId, '第三')) + '\r\n\r\n');
      send(reply({ result: { stopReason: 'end_turn' } }));
      return res.end();
    case 'pair': {
      // Answers only once a second prompt is open at the same time (or alone after 5 s).
      const waiting = { text, res, send, sessionId, reply };
      state.prompts.push(waiting);
      if (state.prompts.length >= 2) {
        const both = state.prompts.splice(0, 2);
        for (const p of both) pairAnswer(p, '同时回答：');
      } else {
        setTimeout(() => {
          const at = state.prompts.indexOf(waiting);
          if (at >= 0) {
            state.prompts.splice(at, 1);
            pairAnswer(waiting, '单独回答：');
          }
        }, 5000);
      }
      return;
    }
    default:
      return answer(['\n 你好', '，', '这是对「' + text + '」的回答 \n']);
  }
}

async function pairAnswer(p, lead) {
  for (const piece of [lead, p.text]) {
    p.send(chunk(p.sessionId, piece));
    await sleep(30);
  }
  p.send(p.reply({ result: { stopReason: 'end_turn' } }));
  p.res.end();
}

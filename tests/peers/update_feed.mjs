// A local update server: serves "/updater/latest.json" and the package it names, signed in the minisign
// format with a key made for this run. Use it as a module (startUpdateFeed) or run it:
//   node update_feed.mjs --version 1.2.0 --package-text "..." [--package FILE] [--signature good|bad|wrong-key]
//        [--legacy] [--platform linux-x86_64] [--package-url URL] [--hang]
// which prints one JSON line {"endpoint", "pubkey"} and serves until standard input closes.
import { createHash, generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { arch } from 'node:os';
import { pathToFileURL } from 'node:url';

const machine = { x64: 'x86_64', arm64: 'aarch64', ia32: 'i686', arm: 'armv7' }[arch()] ?? arch();
export const currentPlatform = `linux-${machine}`;

export function makeMinisignKey() {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const keyId = randomBytes(8);
  const keyIdText = Buffer.from(keyId).reverse().toString('hex').toUpperCase();
  const file = `untrusted comment: minisign public key ${keyIdText}\n${Buffer.concat([Buffer.from('Ed'), keyId, raw]).toString('base64')}\n`;
  return { keyId, privateKey, file, pubkey: Buffer.from(file).toString('base64') };
}

// The text of a signature file for `bytes`. "ED" signs the BLAKE2b-512 hash, "Ed" (legacy) the bytes.
export function minisignSignature(key, bytes, { legacy = false, name = 'package' } = {}) {
  const message = legacy ? bytes : createHash('blake2b512').update(bytes).digest();
  const signature = sign(null, message, key.privateKey);
  const trusted = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:${name}${legacy ? '' : '\thashed'}`;
  const global = sign(null, Buffer.concat([signature, Buffer.from(trusted)]), key.privateKey);
  const line = Buffer.concat([Buffer.from(legacy ? 'Ed' : 'ED'), key.keyId, signature]).toString('base64');
  return `untrusted comment: signature from minisign secret key\n${line}\ntrusted comment: ${trusted}\n${global.toString('base64')}\n`;
}

/**
 * Starts the server on 127.0.0.1. `offer` (changeable later with `set`): version, package (bytes), signature
 * ("good", "bad": made over other bytes, "wrong-key": made with another key), legacy, platform, notes, pubDate,
 * packageUrl (in place of the server's own package address), hang (answer nothing).
 */
export async function startUpdateFeed(offer = {}) {
  const key = makeMinisignKey();
  const otherKey = makeMinisignKey();
  const state = {
    version: '1.2.0',
    package: Buffer.from('#!/bin/sh\necho updated\n'),
    signature: 'good',
    legacy: false,
    platform: currentPlatform,
    notes: 'Faster start-up.',
    pubDate: '2026-12-01T10:00:00Z',
  };
  const requests = [];
  const set = (changes) => Object.assign(state, changes, changes.package ? { package: Buffer.from(changes.package) } : {});
  set(offer);

  const server = createServer((request, response) => {
    requests.push(request.url);
    const base = `http://127.0.0.1:${server.address().port}`;
    if (state.hang) return; // never answers
    if (request.method === 'GET' && request.url === '/updater/latest.json') {
      const name = `elvora-${state.version}`;
      const signed = state.signature === 'bad' ? Buffer.concat([state.package, Buffer.from('!')]) : state.package;
      const signer = state.signature === 'wrong-key' ? otherKey : key;
      const signature = minisignSignature(signer, signed, { legacy: state.legacy, name });
      const feed = {
        version: state.version,
        notes: state.notes,
        pub_date: state.pubDate,
        platforms: { [state.platform]: { url: state.packageUrl ?? `${base}/packages/${name}`, signature: Buffer.from(signature).toString('base64') } },
      };
      response.writeHead(200, { 'content-type': 'application/json' });
      response.end(JSON.stringify(feed));
    } else if (request.method === 'GET' && request.url.startsWith('/packages/')) {
      response.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': state.package.length });
      response.end(state.package);
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const endpoint = `http://127.0.0.1:${server.address().port}`;
  return {
    endpoint,
    pubkey: key.pubkey,
    requests,
    set,
    close: () =>
      new Promise((ok) => {
        server.close(ok);
        server.closeAllConnections();
      }),
  };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const args = process.argv.slice(2);
  const value = (name) => {
    const at = args.indexOf(name);
    return at >= 0 ? args[at + 1] : undefined;
  };
  const offer = { legacy: args.includes('--legacy'), hang: args.includes('--hang') };
  if (value('--version')) offer.version = value('--version');
  if (value('--signature')) offer.signature = value('--signature');
  if (value('--platform')) offer.platform = value('--platform');
  if (value('--package-text') !== undefined) offer.package = Buffer.from(value('--package-text'));
  if (value('--package')) offer.package = readFileSync(value('--package'));
  if (value('--package-url')) offer.packageUrl = value('--package-url');
  const feed = await startUpdateFeed(offer);
  process.stdout.write(`${JSON.stringify({ endpoint: feed.endpoint, pubkey: feed.pubkey })}\n`);
  process.stdin.resume();
  process.stdin.on('end', () => feed.close().then(() => process.exit(0)));
}

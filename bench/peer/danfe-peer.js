// Driver of the outside DANFE generator timed by bench/bench_danfe.cpp.
//
//   node danfe-peer.js XML_FILE[:XML_FILE...] OUT_FOLDER WARM_UP COUNT
//   node danfe-peer.js XML_FILE[:XML_FILE...] OUT_FOLDER WARM_UP stdin
//
// Loads the package, prints DANFEs WARM_UP times untimed and COUNT times
// timed, each to its own PDF in OUT_FOLDER, taking the XML files in turn
// (the n-th PDF of each kind prints file n modulo their number), and writes one line
// per timed PDF: "pdf MILLISECONDS BYTES END CPU_MILLISECONDS", the CPU
// time being the whole process's (user and system, every thread of it).
// With "stdin" for COUNT, the timed PDFs come in batches: each line read
// from standard input holds a number N, for which N PDFs are printed (the
// files still in turn across batches) and their lines written, followed by
// "batch K" for the K-th batch; the end of the input ends the run, with
// exit status 0. The generator's promise
// settles before its file is written, so a PDF is timed until the file
// stream it opened on the output path has closed (END "stream"); when no
// such stream is seen, until the file ends with the PDF trailer and its size
// stays put (END "poll"). A PDF not complete within the time limit, or a
// generator that reports failure, ends the run with "error TEXT" and exit
// status 1.
'use strict';

const fs = require('fs');
const path = require('path');

const kLimitMs = 60000;
const kPollMs = 2;

// Streams the generator opens, by path, so that the end of a PDF is the
// stream's 'close' and not a guess.
const opened = new Map();
const createWriteStream = fs.createWriteStream;
fs.createWriteStream = function (file, ...rest) {
    const stream = createWriteStream.call(this, file, ...rest);
    if (typeof file === 'string') {
        const closed = new Promise((resolve, reject) => {
            stream.once('close', resolve);
            stream.once('error', reject);
        });
        opened.set(path.resolve(file), closed);
    }
    return stream;
};

const { NFE_GerarDanfe } = require('@nfewizard/danfe');

function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

function deadline(promise, ms, what) {
    let timer;
    const limit = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(what + ' took more than ' + ms + ' ms')), ms);
    });
    return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

// The file's size when it holds a whole PDF (header at the start, trailer
// at the end), else -1.
function completePdf(file) {
    let fd;
    try {
        fd = fs.openSync(file, 'r');
        const size = fs.fstatSync(fd).size;
        if (size < 16) return -1;
        const head = Buffer.alloc(5);
        fs.readSync(fd, head, 0, 5, 0);
        const tail = Buffer.alloc(Math.min(32, size));
        fs.readSync(fd, tail, 0, tail.length, size - tail.length);
        return head.toString('latin1') === '%PDF-' && tail.toString('latin1').includes('%%EOF') ? size : -1;
    } catch (e) {
        return -1;
    } finally {
        if (fd !== undefined) fs.closeSync(fd);
    }
}

async function waitStable(file, startedAt) {
    let last = -1;
    while (Date.now() - startedAt < kLimitMs) {
        const size = completePdf(file);
        if (size > 0 && size === last) return;
        last = size;
        await sleep(kPollMs);
    }
    throw new Error('the PDF ' + file + ' was not complete within ' + kLimitMs + ' ms');
}

async function printOne(xml, file) {
    const startedAt = Date.now();
    const cpu0 = process.cpuUsage();
    const t0 = process.hrtime.bigint();
    const result = await deadline(NFE_GerarDanfe({ data: xml, outputPath: file }), kLimitMs, 'the generator');
    if (!result || result.success !== true) throw new Error('the generator failed: ' + JSON.stringify(result));
    const closed = opened.get(path.resolve(file));
    if (closed) await deadline(closed, kLimitMs, 'the PDF stream');
    else await waitStable(file, startedAt);
    const end = closed ? 'stream' : 'poll';
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    const cpu = process.cpuUsage(cpu0);
    const cpuMs = (cpu.user + cpu.system) / 1000;
    opened.delete(path.resolve(file));
    const size = completePdf(file);
    if (size <= 0) throw new Error('the PDF ' + file + ' is not a whole PDF');
    return { ms, size, end, cpuMs };
}

async function printTimed(xmls, outFolder, i) {
    const { ms, size, end, cpuMs } = await printOne(xmls[i % xmls.length], path.join(outFolder, 'peer-' + i + '.pdf'));
    process.stdout.write('pdf ' + ms.toFixed(3) + ' ' + size + ' ' + end + ' ' + cpuMs.toFixed(3) + '\n');
}

// Batches asked on standard input, one number a line, until its end.
async function printBatches(xmls, outFolder) {
    const lines = require('readline').createInterface({ input: process.stdin, crlfDelay: Infinity });
    let printed = 0;
    let batches = 0;
    for await (const line of lines) {
        const count = Number.parseInt(line, 10);
        if (!(count >= 1) || count > 1000) throw new Error('a batch of 1 to 1000 PDFs, not "' + line + '"');
        for (let n = 0; n < count; ++n) await printTimed(xmls, outFolder, printed++);
        process.stdout.write('batch ' + ++batches + '\n');
    }
}

async function main() {
    const [xmlFile, outFolder, warmUpText, countText] = process.argv.slice(2);
    const warmUp = Number.parseInt(warmUpText, 10);
    const batches = countText === 'stdin';
    const count = batches ? 0 : Number.parseInt(countText, 10);
    if (!xmlFile || !outFolder || !(warmUp >= 0) || !(batches || count >= 1) || warmUp > 1000 || count > 1000)
        throw new Error('usage: node danfe-peer.js XML_FILE[:XML_FILE...] OUT_FOLDER WARM_UP COUNT|stdin');
    const xmls = xmlFile.split(':').map((file) => fs.readFileSync(file, 'utf8'));
    for (let i = 0; i < warmUp; ++i)
        await printOne(xmls[i % xmls.length], path.join(outFolder, 'warm-' + i + '.pdf'));
    if (batches) return printBatches(xmls, outFolder);
    for (let i = 0; i < count; ++i) await printTimed(xmls, outFolder, i);
}

main().then(
    () => process.exit(0),
    (e) => {
        process.stdout.write('error ' + String(e && e.message ? e.message : e).replace(/\s+/g, ' ') + '\n');
        process.exit(1);
    });

// GET /api/fans of a running `zlhub serve` over loopback, checked against what the command-line
// tools say of the same board: every header of the fan table with its settings, its speed as
// `zlhub sensors` reads it and its curve as `zlboard sensors` gives it; a change another tool makes
// to the board (a fan set to a fixed speed, which drops its curve) shows in the next answer; the
// dashboard's files with their types and policy; a method the routes do not take is refused.
//
//   node fans-api.mjs ZLHUB ZLBOARD PROFILE
import {spawn, execFileSync} from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";

const [zlhub, zlboard, profile] = process.argv.slice(2);
const work = fs.mkdtempSync(path.join(os.tmpdir(), "zl-fans-api-"));
const board = path.join(work, "board.json");
fs.copyFileSync(profile, board);
let passes = 0;
let failures = 0;
let service = null;

function check(condition, what, detail) {
    if (condition)
        passes++;
    else
        failures++;
    console.log(`${condition ? "ok" : "FAILED"}: ${what}${!condition && detail !== undefined ? `: ${detail}` : ""}`);
}

const tool = (program, args) => execFileSync(program, args, {encoding: "utf8", stdio: ["ignore", "pipe", "pipe"]});

function start() {
    service = spawn(zlhub, ["serve", "--board", board, "--listen", "127.0.0.1:0", "--interval", "0.5"],
                    {stdio: ["ignore", "ignore", "pipe"]});
    let said = "";
    return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no address in 10 s: ${said}`)), 10000);
        service.stderr.setEncoding("utf8").on("data", chunk => {
            said += chunk;
            const found = said.match(/http:\/\/127\.0\.0\.1:(\d+)\//);
            if (found) {
                clearTimeout(timer);
                resolve(found[0]);
            }
        });
        service.on("exit", code => reject(new Error(`the service ended (${code}): ${said}`)));
    });
}

async function main() {
    const readings = JSON.parse(tool(zlhub, ["--board", board, "--json", "sensors"]));
    const model = JSON.parse(tool(zlboard, ["--board", board, "--json", "sensors"]));
    const base = await start();

    const answer = await fetch(`${base}api/fans`);
    check(answer.status === 200 && answer.headers.get("content-type").startsWith("application/json"),
          "GET /api/fans answers JSON", answer.status);
    const fans = await answer.json();
    // The fan table's headers in fan index order, each with its speed item and its board model key.
    const table = [["CPU Fan", "CPU", "0x06040013", "fans.cpu"], ["Chassis Fan 1", "SYS", "0x06040051", "fans.chassis1"],
                   ["Chassis Fan 2", "AUX1", "0x06040059", "fans.chassis2"], ["Chassis Fan 3", "AUX2", "0x0604005D", "fans.chassis3"],
                   ["Chassis Fan 4", "AUX4", "0x0604005F", "fans.chassis4"], ["AIO Pump", "AUX3", "0x0604005E", "fans.aioPump"]];
    check(fans.length === table.length, "one entry a fan header", fans.length);
    table.forEach(([header, record, speedId, key], index) => {
        const fan = fans[index] || {};
        const reading = readings.find(r => r.idHex === speedId);
        const curve = model.find(m => m.name === key).curve;
        check(fan.index === index && fan.header === header && fan.record === record, `${header}: its row`, JSON.stringify(fan).slice(0, 120));
        check(fan.speed && fan.speed.reading === reading.reading && fan.speed.alarm === reading.alarm,
              `${header}: the speed and alarm zlhub sensors reads`, JSON.stringify(fan.speed));
        check(fan.control && ["automatic", "DC", "PWM"].includes(fan.control.label) &&
              fan.mode && ["DC", "PWM"].includes(fan.mode.label), `${header}: control and mode with their settings`,
              JSON.stringify([fan.control, fan.mode]));
        const expected = curve ? [{celsius: curve.fromCelsius, rpm: curve.fromRpm}, {celsius: curve.toCelsius, rpm: curve.toRpm}] : null;
        check(JSON.stringify(fan.curve) === JSON.stringify(expected), `${header}: the board's curve`, JSON.stringify(fan.curve));
        if (curve) {
            check(fan.point && fan.point.rpm === reading.reading && fan.point.celsius >= curve.fromCelsius &&
                  fan.point.celsius <= curve.toCelsius, `${header}: the present point on its curve`, JSON.stringify(fan.point));
        }
    });

    // Another tool sets the CPU fan to a fixed speed: its curve goes, the speed shows.
    tool(zlboard, ["--board", board, "set-sensor", "fans.cpu", "1500rpm"]);
    const after = await (await fetch(`${base}api/fans`)).json();
    check(after[0].curve === null && after[0].point === null && after[0].speed.reading === 1500,
          "a fan set to a fixed speed by zlboard loses its curve in the next answer", JSON.stringify(after[0]));
    check(JSON.stringify(after[1].curve) === JSON.stringify(fans[1].curve), "the other fans keep theirs");

    for (const [route, type] of [["/", "text/html"], ["/static/app.js", "text/javascript"], ["/static/uPlot.min.css", "text/css"]]) {
        const file = await fetch(`${base}${route.slice(1)}`);
        check(file.status === 200 && file.headers.get("content-type").startsWith(type) &&
              /script-src 'self'/.test(file.headers.get("content-security-policy") || "") &&
              file.headers.get("x-content-type-options") === "nosniff",
              `GET ${route}: ${type} with its policy`, `${file.status} ${file.headers.get("content-type")}`);
        await file.arrayBuffer();
    }
    const missing = await fetch(`${base}static/nothing.js`);
    check(missing.status === 404, "a file the page has not is 404", missing.status);
    const put = await fetch(`${base}api/fans`, {method: "PUT", body: "{}", headers: {"Content-Type": "application/json"}});
    check(put.status === 405, "PUT /api/fans is refused as a method not taken", put.status);
    // fetch() sends its own Host, whatever it is given: node's http client sends the one named.
    const foreign = await new Promise((resolve, reject) => {
        http.get(`${base}api/fans`, {headers: {Host: "attacker.example"}}, response => {
            response.resume();
            resolve(response.statusCode);
        }).on("error", reject);
    });
    check(foreign >= 400 && foreign < 500, "a request for another Host is refused, on the dashboard's routes too", foreign);
}

try {
    await main();
} catch (e) {
    failures++;
    console.log(`FAILED: ${e.stack || e}`);
} finally {
    if (service && service.exitCode === null && service.signalCode === null) {
        // The service saves the board as it stops: the folder goes once it ended.
        const stopped = new Promise(resolve => service.on("exit", resolve));
        service.kill("SIGTERM");
        const timer = setTimeout(() => service.kill("SIGKILL"), 10000);
        await stopped;
        clearTimeout(timer);
    }
    fs.rmSync(work, {recursive: true, force: true, maxRetries: 5});
}
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures ? 1 : 0);

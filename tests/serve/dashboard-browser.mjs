// The dashboard in a real browser: a `zlhub serve` on a copy of the default board, with writes
// allowed, and headless Chromium driven over its DevTools pipe (no driver or browser download), as a
// person would use the page: it reads the values the board gives, draws their history, marks an
// alarm once `zlboard set-sensor` pushes a reading past its limit, and writes a ratio through the
// page's own control with the token pasted in, which `zlhub get` in another process then sees. A
// screenshot of the page is kept.
//
//   node dashboard-browser.mjs ZLHUB ZLBOARD PROFILE SCREENSHOT
//
// Chromium is the one the setting ZL_CHROMIUM names, else `chromium` (or `chromium-browser`) on
// PATH. It runs with --no-sandbox only as root, where it cannot start without it.
import {spawn, execFileSync} from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const [zlhub, zlboard, profile, screenshot] = process.argv.slice(2);
if (!screenshot) {
    console.error("usage: node dashboard-browser.mjs ZLHUB ZLBOARD PROFILE SCREENSHOT");
    process.exit(2);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), "zl-dashboard-"));
const board = path.join(work, "board.json");
fs.copyFileSync(profile, board);
const children = [];
let failures = 0;
let passes = 0;

function check(condition, what, detail) {
    if (condition) {
        passes++;
        console.log(`ok: ${what}`);
    } else {
        failures++;
        console.log(`FAILED: ${what}${detail !== undefined ? `: ${detail}` : ""}`);
    }
    return condition;
}

function findChromium() {
    if (process.env.ZL_CHROMIUM)
        return process.env.ZL_CHROMIUM;
    for (const dir of (process.env.PATH || "").split(path.delimiter)) {
        for (const name of ["chromium", "chromium-browser"]) {
            const candidate = path.join(dir, name);
            try {
                fs.accessSync(candidate, fs.constants.X_OK);
                return candidate;
            } catch (e) {
                // not here
            }
        }
    }
    return null;
}

function tool(program, args) {
    return execFileSync(program, args, {encoding: "utf8", stdio: ["ignore", "pipe", "pipe"]});
}

function sleep(ms) {
    return new Promise(resolve => setTimeout(resolve, ms));
}

// Waits for a child to end, killing it after `ms`; its exit code, or its signal's name.
function ended(child, ms = 5000) {
    if (child.exitCode !== null || child.signalCode !== null)
        return Promise.resolve(child.exitCode ?? child.signalCode);
    return new Promise(resolve => {
        const timer = setTimeout(() => child.kill("SIGKILL"), ms);
        child.on("exit", (code, signal) => {
            clearTimeout(timer);
            resolve(code ?? signal);
        });
    });
}

// Starts the service and waits for the address it listens on (port 0: the system's choice).
function startService(writes = true) {
    const args = ["serve", "--board", board, "--listen", "127.0.0.1:0", "--interval", "0.5"];
    if (writes)
        args.push("--allow-writes", "--token-file", path.join(work, "token"));
    const service = spawn(zlhub, args, {stdio: ["ignore", "pipe", "pipe"]});
    children.push(service);
    let said = "";
    return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`the service said no address in 10 s:\n${said}`)), 10000);
        const listen = chunk => {
            said += chunk;
            const found = said.match(/http:\/\/127\.0\.0\.1:(\d+)/);
            if (found) {
                clearTimeout(timer);
                resolve({service, url: `http://127.0.0.1:${found[1]}/`});
            }
        };
        service.stdout.setEncoding("utf8").on("data", listen);
        service.stderr.setEncoding("utf8").on("data", listen);
        service.on("exit", code => {
            clearTimeout(timer);
            reject(new Error(`the service ended (${code}) before it listened:\n${said}`));
        });
    });
}

// The DevTools protocol over Chromium's pipe (--remote-debugging-pipe): JSON messages ended by a NUL
// byte, commands written to its fd 3, answers and events read from its fd 4.
class Browser {
    constructor(executable) {
        const flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                       "--disable-background-networking", "--disable-component-update", "--disable-sync",
                       "--disable-default-apps", "--disable-extensions", "--hide-scrollbars",
                       `--user-data-dir=${path.join(work, "chromium-profile")}`, "--window-size=1400,1800",
                       "--remote-debugging-pipe", "about:blank"];
        if (process.getuid?.() === 0)
            flags.unshift("--no-sandbox");
        this.process = spawn(executable, flags, {stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"]});
        children.push(this.process);
        this.process.stderr.resume();
        this.next = 1;
        this.waiting = new Map();
        this.listeners = [];
        let buffer = "";
        this.process.stdio[4].setEncoding("utf8").on("data", chunk => {
            buffer += chunk;
            let end;
            while ((end = buffer.indexOf("\0")) >= 0) {
                const message = JSON.parse(buffer.slice(0, end));
                buffer = buffer.slice(end + 1);
                if (message.id && this.waiting.has(message.id)) {
                    const {resolve, reject} = this.waiting.get(message.id);
                    this.waiting.delete(message.id);
                    if (message.error)
                        reject(new Error(`${message.error.message} (${JSON.stringify(message.error)})`));
                    else
                        resolve(message.result);
                } else if (message.method) {
                    for (const listener of this.listeners)
                        listener(message);
                }
            }
        });
    }

    send(method, params = {}, sessionId) {
        const id = this.next++;
        const message = {id, method, params};
        if (sessionId)
            message.sessionId = sessionId;
        this.process.stdio[3].write(JSON.stringify(message) + "\0");
        return new Promise((resolve, reject) => {
            this.waiting.set(id, {resolve, reject});
            setTimeout(() => {
                if (this.waiting.delete(id))
                    reject(new Error(`${method}: no answer in 15 s`));
            }, 15000);
        });
    }

    async open(url, width = 1400) {
        const {targetId} = await this.send("Target.createTarget", {url: "about:blank"});
        const {sessionId} = await this.send("Target.attachToTarget", {targetId, flatten: true});
        const page = new Page(this, sessionId);
        this.listeners.push(message => {
            if (message.sessionId === sessionId)
                page.event(message);
        });
        await page.send("Page.enable");
        await page.send("Runtime.enable");
        await page.send("Log.enable");
        await page.send("Emulation.setDeviceMetricsOverride", {width, height: 1800, deviceScaleFactor: 1, mobile: false});
        await page.send("Page.navigate", {url});
        return page;
    }
}

class Page {
    constructor(browser, sessionId) {
        this.browser = browser;
        this.sessionId = sessionId;
        this.problems = [];
    }

    send(method, params) {
        return this.browser.send(method, params, this.sessionId);
    }

    // What the page's console and its script errors say, and what the browser refused (a policy
    // violation among them), kept to be reported.
    event(message) {
        if (message.method === "Runtime.exceptionThrown")
            this.problems.push(`exception: ${message.params.exceptionDetails.exception?.description || message.params.exceptionDetails.text}`);
        // The write refused on purpose below answers 400, which the browser logs too.
        const entry = message.params && message.params.entry;
        if (message.method === "Log.entryAdded" && entry.level === "error" &&
            !(entry.source === "network" && /\/api\/items\//.test(entry.url || "") && /status of 400/.test(entry.text)))
            this.problems.push(`browser: ${entry.text} ${entry.url || ""}`);
        if (message.method === "Runtime.consoleAPICalled" && message.params.type === "error")
            this.problems.push(`console: ${message.params.args.map(a => a.value ?? a.description).join(" ")}`);
    }

    async evaluate(expression) {
        const answer = await this.send("Runtime.evaluate", {expression, returnByValue: true, awaitPromise: true});
        if (answer.exceptionDetails)
            throw new Error(`${expression}: ${answer.exceptionDetails.exception?.description || answer.exceptionDetails.text}`);
        return answer.result.value;
    }

    // Polls `expression` until it gives a truthy value; that value, or null after `ms`.
    async until(expression, ms = 10000) {
        const end = Date.now() + ms;
        for (;;) {
            const value = await this.evaluate(expression);
            if (value)
                return value;
            if (Date.now() > end)
                return null;
            await sleep(100);
        }
    }

    // A click as the mouse gives it, in the middle of the element the selector finds.
    async click(selector) {
        const box = await this.evaluate(`(() => { const e = document.querySelector(${JSON.stringify(selector)});
            if (!e) return null; e.scrollIntoView({block: "center"}); const r = e.getBoundingClientRect();
            return {x: r.left + r.width / 2, y: r.top + r.height / 2}; })()`);
        if (!box)
            throw new Error(`no element ${selector} to click`);
        for (const type of ["mouseMoved", "mousePressed", "mouseReleased"])
            await this.send("Input.dispatchMouseEvent", {type, x: box.x, y: box.y, button: "left", clickCount: 1});
    }

    // Typing into the element: a click to focus it, then the text as keyboard input.
    async type(selector, text) {
        await this.click(selector);
        await this.evaluate(`document.querySelector(${JSON.stringify(selector)}).value = ""`);
        await this.send("Input.insertText", {text});
    }
}

// The text the page shows for a reading, as the command line's record gives it.
function shown(record) {
    if (record.fault)
        return "FAULT";
    const digits = {"°C": 1, "RPM": 0, "V": 3}[record.unit];
    return digits === undefined ? null : `${record.reading.toFixed(digits)} ${record.unit}`;
}

// How many pixels of the canvas `selector` finds have the colour [r, g, b].
const PIXELS = (selector, [r, g, b]) => `(() => {
    const canvas = document.querySelector(${JSON.stringify(selector)});
    if (!canvas || !canvas.width || !canvas.height) return 0;
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let n = 0;
    for (let i = 0; i < data.length; i += 4)
        if (Math.abs(data[i] - ${r}) < 24 && Math.abs(data[i + 1] - ${g}) < 24 && Math.abs(data[i + 2] - ${b}) < 24 && data[i + 3] > 128)
            n++;
    return n;
})()`;
// A history plot's first series, in the page's first colour.
const SERIES_PIXELS = card => PIXELS(`#card-${card} .plot canvas`, [0x4e, 0x79, 0xa7]);

async function main() {
    const chromium = findChromium();
    if (!check(chromium !== null, "Chromium found (ZL_CHROMIUM or chromium on PATH)"))
        return;
    // What the command line reads on this board before the service takes it.
    const before = JSON.parse(tool(zlhub, ["--board", board, "--json", "sensors"]));
    const {service, url} = await startService();
    const token = fs.readFileSync(path.join(work, "token"), "utf8").trim();

    const browser = new Browser(chromium);
    const page = await browser.open(url);

    // The values: every reading the command line gave, in its card, as it shows it.
    const rendered = await page.until(`document.querySelectorAll(".reading").length >= ${before.length} &&
        Array.from(document.querySelectorAll(".reading")).map(r => ({id: r.dataset.id, value: r.querySelector(".value").textContent}))`);
    check(rendered !== null, "every reading rendered", `${before.length} expected`);
    for (const record of before) {
        const row = (rendered || []).find(r => r.id === record.idHex);
        check(row && row.value === shown(record), `${record.name} shows ${shown(record)}`, row ? row.value : "no row");
    }
    const fanPanels = await page.until(`document.querySelectorAll("#card-headers .header").length === 6 &&
        document.querySelector("#fan-0 .curve canvas") !== null && document.querySelector("#fan-0 dl").textContent`);
    check(fanPanels && fanPanels.includes("856 RPM"), "the CPU fan header with its speed and a curve drawn", fanPanels);
    // The curve in the first colour, the present point in red.
    const curve = await page.until(`(${PIXELS("#fan-0 .curve canvas", [0x4e, 0x79, 0xa7])}) > 40 &&
        (${PIXELS("#fan-0 .curve canvas", [0xe1, 0x57, 0x59])})`);
    check(curve > 20, "the CPU fan's curve drawn with its present point", curve);
    const firmware = await page.until(`document.querySelectorAll("#flash-map .region").length > 0 &&
        document.getElementById("firmware-version").textContent`);
    check(firmware && /Installed firmware: \S/.test(firmware) && !firmware.includes("unknown"), "the installed firmware version shown", firmware);

    // A plot drawn: the temperatures' canvas holds the first series' line once the history has points.
    const pixels = await page.until(`(${SERIES_PIXELS("temperatures")}) > 40 && (${SERIES_PIXELS("temperatures")})`, 15000);
    check(pixels !== null, "the temperatures' history is drawn on uPlot's canvas", pixels);

    // An alarm: the CPU past its limit, set on the running service's board by another tool.
    const cpu = before.find(r => r.name === "CPU");
    check(cpu && cpu.max !== null && !cpu.alarm, "the CPU starts below its limit", JSON.stringify(cpu));
    tool(zlboard, ["--board", board, "set-sensor", "temperatures.cpu", `${Math.ceil(cpu.max) + 5}C`]);
    const alarm = await page.until(`(() => { const r = document.querySelector('.reading[data-id="${cpu.idHex}"]');
        return r && r.classList.contains("alarm") && r.textContent; })()`, 15000);
    check(alarm && alarm.includes("ALARM") && alarm.includes(`${(Math.ceil(cpu.max) + 5).toFixed(1)} °C`),
          "the CPU's row marked ALARM once it crossed its limit", alarm);
    check(await page.evaluate(`document.getElementById("card-temperatures").classList.contains("has-alarm")`),
          "the temperatures' card marked");

    // A write through the page: the token pasted in once, a value typed into the control and applied.
    await page.until(`!document.getElementById("token-box").hidden && document.querySelector('.cpu-input[data-id="0x030600FD"]')`);
    await page.type("#token", token);
    await page.click("#token-save");
    check(await page.evaluate(`sessionStorage.getItem("zlhub-token") === ${JSON.stringify(token)} && document.getElementById("token").value === ""`),
          "the token kept for the tab, its field emptied");
    // A refused value first: the page shows the service's answer, the command line's own message.
    let cli = "";
    try {
        const copy = path.join(work, "copy.json");
        fs.copyFileSync(profile, copy);
        tool(zlhub, ["--board", copy, "set", "CPU Cache Ratio", "45.5x"]);
    } catch (e) {
        cli = String(e.stderr).trim().replace(/^zlhub: /, "");
    }
    await page.type('.cpu-input[data-id="0x030600FD"]', "45.5x");
    await page.click('.cpu-apply[data-id="0x030600FD"]');
    const refused = await page.until(`document.getElementById("cpu-result").classList.contains("refused") && document.getElementById("cpu-result").textContent`);
    check(refused && cli && refused.includes(cli), "a value between two steps refused with the command line's message",
          `${refused} / ${cli}`);
    await page.type('.cpu-input[data-id="0x030600FD"]', "45x");
    await page.click('.cpu-apply[data-id="0x030600FD"]');
    const applied = await page.until(`document.getElementById("cpu-result").classList.contains("ok") && document.getElementById("cpu-result").textContent`);
    check(applied && applied.includes("45x"), "the write applied, as the page says", applied);
    const got = JSON.parse(tool(zlhub, ["--board", board, "--json", "get", "CPU Cache Ratio"]));
    check(got.quantity === 45, "zlhub get in another process sees the ratio written", JSON.stringify(got.quantity));
    const shownRatio = await page.until(`(() => { const r = document.querySelector('#card-cpu tr[data-id="0x030600FD"] .value');
        return r && r.textContent === "45x" && r.textContent; })()`);
    check(shownRatio === "45x", "the CPU card shows the value applied", shownRatio);

    // A voltage offset, a sub-value of a structured item, through its own field.
    await page.type('.cpu-input[data-id="0x030D0012"]', "-50mV");
    await page.click('.cpu-apply[data-id="0x030D0012"]');
    const offsetApplied = await page.until(`(() => { const r = document.getElementById("cpu-result");
        return r.classList.contains("ok") && r.textContent.includes("Global Core SVID Voltage") && r.textContent; })()`);
    check(offsetApplied && offsetApplied.includes("offset -50 mV"), "a voltage offset applied through the page", offsetApplied);
    const voltage = JSON.parse(tool(zlhub, ["--board", board, "--json", "get", "Global Core SVID Voltage"]));
    const offset = (voltage.subValues || []).find(v => v.name === "offset");
    check(offset && offset.quantity === -50, "zlhub get in another process sees the offset written", JSON.stringify(offset));
    const shownOffset = await page.until(`(() => { const r = document.querySelector('#card-cpu tr[data-id="0x030D0012"] .value');
        return r && r.textContent === "-50 mV" && r.textContent; })()`);
    check(shownOffset === "-50 mV", "the CPU card shows the offset applied", shownOffset);

    // Another span of history: the plots are drawn again over it.
    await page.click('#range button[data-since="3600"]');
    const range = await page.until(`document.querySelector('#range button[data-since="3600"]').classList.contains("selected") &&
        (${SERIES_PIXELS("temperatures")}) > 40`);
    check(!!range, "the 1 h history selected and drawn");

    check(page.problems.length === 0, "no script error or refused resource on the page", page.problems.join("; "));
    const shot = await page.send("Page.captureScreenshot", {format: "png", captureBeyondViewport: true});
    fs.mkdirSync(path.dirname(screenshot), {recursive: true});
    fs.writeFileSync(screenshot, Buffer.from(shot.data, "base64"));
    console.log(`screenshot: ${screenshot}`);

    service.kill("SIGTERM");
    const code = await ended(service, 10000);
    check(code === 0, "the service stopped cleanly on SIGTERM", code);

    // A read-only service: the page offers no token field and no control. It is opened in a
    // narrow window, the width of two cards, where each reading still fits its card and the header
    // counts the alarms in words.
    const readOnly = await startService(false);
    const plain = await browser.open(readOnly.url, 800);
    const offered = await plain.until(`document.querySelectorAll("#card-cpu tbody tr").length > 0 &&
        document.getElementById("status").textContent.includes("read-only") &&
        {token: !document.getElementById("token-box").hidden, inputs: document.querySelectorAll(".cpu-input, .cpu-apply").length}`);
    check(offered && !offered.token && offered.inputs === 0, "a read-only service's page offers no write", JSON.stringify(offered));
    const overflowing = await plain.evaluate(`Array.from(document.querySelectorAll(".reading")).filter(r => {
        const card = r.closest(".card").getBoundingClientRect();
        return Array.from(r.children).some(c => c.getBoundingClientRect().right > card.right);
    }).map(r => r.textContent)`);
    check(Array.isArray(overflowing) && overflowing.length === 0, "every reading fits its card in a narrow window",
          JSON.stringify(overflowing));
    const status = await plain.evaluate(`document.getElementById("status").textContent`);
    check(/ · \d+ alarms? · /.test(status) && !status.includes("ALARM"), "the header counts the alarms in words", status);
    await browser.send("Browser.close").catch(() => {});
    await ended(browser.process);
    readOnly.service.kill("SIGTERM");
    await ended(readOnly.service, 10000);
}

try {
    await main();
} catch (e) {
    failures++;
    console.log(`FAILED: ${e.stack || e}`);
} finally {
    for (const child of children) {
        if (child.exitCode === null && child.signalCode === null) {
            child.kill("SIGKILL");
            await ended(child);
        }
    }
    fs.rmSync(work, {recursive: true, force: true, maxRetries: 5});
}
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures ? 1 : 0);

// The zlhub service's dashboard: reads the service's JSON API and draws the board's readings, their
// history, the fan headers and their curves, the CPU's ratios and voltage offsets (with controls when
// the service takes writes) and the firmware's flash map. Every check of a value written is the
// service's: the page shows the PUT's answer or its refusal as they come.
"use strict";

const state = {
    board: null,
    since: 600,
    plots: {},
    curvePlots: {},
    timer: null,
    cpuInputs: {},
};

const TOKEN_KEY = "zlhub-token";
const KINDS = {
    temperatures: {unit: "°C", digits: 1},
    fans: {unit: "RPM", digits: 0},
    voltages: {unit: "V", digits: 3},
};
const COLOURS = ["#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f", "#edc948", "#b07aa1", "#ff9da7", "#9c755f"];
// The CPU items the CPU card shows: the ratios (unit "x") and the structured voltage items, whose
// "offset" sub-value is the voltage offset.
const CPU_GROUP = 3;
const KIND_DATA = 13;
// The core ratio items stage a ratio for the core group their select item chose, and a second set
// with all groups selected commits it: one write of the page would only stage. They are set with
// `zlhub ratio`, which makes the three steps.
const STAGED_RATIOS = new Set(["0x03060013", "0x03060015"]);

function el(tag, attrs, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(attrs || {})) {
        if (key === "class")
            node.className = value;
        else if (key === "text")
            node.textContent = value;
        else
            node.setAttribute(key, value);
    }
    for (const child of children)
        node.append(child);
    return node;
}

async function api(path, options) {
    const response = await fetch(path, options);
    let body = null;
    try {
        body = await response.json();
    } catch (e) {
        body = null;
    }
    if (!response.ok) {
        const message = body && body.error ? body.error : `${response.status} ${response.statusText}`;
        const error = new Error(message);
        error.status = response.status;
        throw error;
    }
    return body;
}

function kindOf(unit) {
    for (const [kind, info] of Object.entries(KINDS)) {
        if (info.unit === unit)
            return kind;
    }
    return null;
}

function formatReading(value, unit) {
    if (value === null || value === undefined)
        return "—";
    const kind = kindOf(unit);
    const digits = kind ? KINDS[kind].digits : 1;
    return `${Number(value).toFixed(digits)} ${unit}`;
}

function limitsText(r) {
    const parts = [];
    if (r.min !== null && r.min !== undefined)
        parts.push(`min ${formatReading(r.min, r.unit)}`);
    if (r.max !== null && r.max !== undefined)
        parts.push(`max ${formatReading(r.max, r.unit)}`);
    return parts.join(", ");
}

function setStatus(text, bad) {
    const status = document.getElementById("status");
    status.textContent = text;
    status.classList.toggle("bad", !!bad);
}

// The readings of now, card by card, faults and alarms marked.
function renderReadings(sensors) {
    for (const kind of Object.keys(KINDS)) {
        const list = document.querySelector(`#card-${kind} .readings`);
        list.replaceChildren();
        const rows = sensors.filter(r => kindOf(r.unit) === kind);
        rows.forEach((r, i) => {
            const item = el("li", {class: "reading", "data-id": r.idHex});
            item.append(el("span", {class: "swatch", "data-colour": String(i % COLOURS.length)}));
            item.append(el("span", {class: "name", text: r.name}));
            item.append(el("span", {class: "value", text: r.fault ? "FAULT" : formatReading(r.reading, r.unit)}));
            item.append(el("span", {class: "limits", text: limitsText(r)}));
            if (r.fault) {
                item.classList.add("fault");
                item.append(el("span", {class: "flag", text: "FAULT"}));
            } else if (r.alarm) {
                item.classList.add("alarm");
                item.append(el("span", {class: "flag", text: "ALARM"}));
            }
            list.append(item);
        });
        const card = document.getElementById(`card-${kind}`);
        card.classList.toggle("has-alarm", rows.some(r => r.alarm || r.fault));
    }
}

function plotWidth(container) {
    return Math.max(280, container.clientWidth - 4);
}

// The time axis's labels in local time, one line each: seconds where the ticks are closer than a
// minute, the day where they are a day apart.
function timeLabels(u, ticks, axis, space, increment) {
    const two = n => String(n).padStart(2, "0");
    return ticks.map(t => {
        const d = new Date(t * 1000);
        if (increment >= 86400)
            return `${d.getMonth() + 1}/${d.getDate()}`;
        const hm = `${two(d.getHours())}:${two(d.getMinutes())}`;
        return increment < 60 ? `${hm}:${two(d.getSeconds())}` : hm;
    });
}

// One plot a card over the history's step means; a card's plot is rebuilt when its series change.
function renderHistory(history) {
    for (const kind of Object.keys(KINDS)) {
        const container = document.querySelector(`#card-${kind} .plot`);
        const sensors = history.sensors.filter(s => kindOf(s.unit) === kind);
        const data = [history.times, ...sensors.map(s => s.values)];
        const key = sensors.map(s => s.id).join(",") + "|" + state.since;
        const existing = state.plots[kind];
        if (existing && existing.key === key) {
            existing.sensors = sensors;
            existing.plot.setData(data);
            continue;
        }
        if (existing)
            existing.plot.destroy();
        container.replaceChildren();
        const entry = {key, sensors};
        const options = {
            width: plotWidth(container),
            height: 180,
            hooks: {draw: [u => markLimitsAndAlarms(u, entry.sensors)]},
            legend: {show: false},
            cursor: {show: true, points: {show: false}},
            scales: {x: {time: true}},
            axes: [
                {stroke: "#8a94a6", grid: {stroke: "#2a3140"}, space: 70, values: timeLabels},
                {stroke: "#8a94a6", grid: {stroke: "#2a3140"}, size: kind === "fans" ? 76 : 60,
                 values: (u, ticks) => ticks.map(t => `${t} ${KINDS[kind].unit}`)},
            ],
            series: [{}, ...sensors.map((s, i) => ({
                label: s.name,
                stroke: COLOURS[i % COLOURS.length],
                width: 1.5,
                spanGaps: false,
                points: {show: false},
            }))],
        };
        entry.plot = new uPlot(options, data, container);
        state.plots[kind] = entry;
    }
}

// On a history plot: each reading's limits as a dashed line in its colour, and every step that
// held an alarm or a fault as a red mark on the line (a fault, which has no value, at the plot's foot).
function markLimitsAndAlarms(u, sensors) {
    const ctx = u.ctx;
    const dpr = window.devicePixelRatio || 1;
    ctx.save();
    ctx.beginPath();
    ctx.rect(u.bbox.left, u.bbox.top, u.bbox.width, u.bbox.height);
    ctx.clip();
    sensors.forEach((s, i) => {
        const colour = COLOURS[i % COLOURS.length];
        for (const limit of [s.min, s.max]) {
            if (limit === null || limit === undefined)
                continue;
            const y = u.valToPos(limit, "y", true);
            ctx.strokeStyle = colour;
            ctx.lineWidth = 1 * dpr;
            ctx.setLineDash([6 * dpr, 4 * dpr]);
            ctx.beginPath();
            ctx.moveTo(u.bbox.left, y);
            ctx.lineTo(u.bbox.left + u.bbox.width, y);
            ctx.stroke();
        }
        ctx.setLineDash([]);
        ctx.fillStyle = "#ff3b3b";
        const times = u.data[0];
        for (let j = 0; j < times.length; j++) {
            const alarm = s.alarms && s.alarms[j];
            const fault = s.faults && s.faults[j];
            if (!alarm && !fault)
                continue;
            const x = u.valToPos(times[j], "x", true);
            const value = s.values[j];
            const y = value === null || value === undefined ? u.bbox.top + u.bbox.height - 4 * dpr : u.valToPos(value, "y", true);
            ctx.beginPath();
            ctx.arc(x, y, 2 * dpr, 0, 2 * Math.PI);
            ctx.fill();
        }
    });
    ctx.restore();
}

function curveData(fan) {
    const points = (fan.curve || []).slice().sort((a, b) => a.celsius - b.celsius);
    if (!points.length)
        return null;
    const low = Math.min(points[0].celsius - 10, fan.point && fan.point.celsius != null ? fan.point.celsius - 5 : Infinity);
    const high = Math.max(points[points.length - 1].celsius + 10, fan.point && fan.point.celsius != null ? fan.point.celsius + 5 : -Infinity);
    // The controller holds the first speed below the curve's start and the last above its end.
    const xs = [low, ...points.map(p => p.celsius), high];
    const ys = [points[0].rpm, ...points.map(p => p.rpm), points[points.length - 1].rpm];
    const now = xs.map(() => null);
    if (fan.point && fan.point.celsius != null && fan.point.rpm != null) {
        let at = xs.findIndex(x => x >= fan.point.celsius);
        if (at < 0)
            at = xs.length;
        if (xs[at] !== fan.point.celsius) {
            xs.splice(at, 0, fan.point.celsius);
            ys.splice(at, 0, null);
            now.splice(at, 0, null);
        }
        now[at] = fan.point.rpm;
    }
    return [xs, ys, now];
}

function renderFans(fans) {
    const box = document.querySelector("#card-headers .headers");
    const seen = new Set();
    for (const fan of fans) {
        const key = `fan-${fan.index}`;
        seen.add(key);
        let panel = document.getElementById(key);
        if (!panel) {
            panel = el("div", {class: "header", id: key});
            panel.append(el("h3"), el("dl"), el("div", {class: "curve"}));
            box.append(panel);
        }
        panel.querySelector("h3").textContent = `${fan.header} (${fan.record})`;
        const dl = panel.querySelector("dl");
        dl.replaceChildren();
        const add = (term, text, cls) => {
            dl.append(el("dt", {text: term}), el("dd", {text, class: cls || ""}));
        };
        add("control", fan.control ? (fan.control.label || String(fan.control.value)) : "—");
        add("mode", fan.mode ? (fan.mode.label || String(fan.mode.value)) : "—");
        const sources = fan.source && fan.source.sources && fan.source.sources.length
            ? fan.source.sources.map(s => s.reading != null ? `${s.name} (${formatReading(s.reading, "°C")})` : s.name).join(", ")
            : "as the BIOS set it";
        add("source", sources);
        const speed = fan.speed;
        let speedText = "—";
        let speedClass = "";
        if (speed) {
            speedText = speed.fault ? "FAULT" : formatReading(speed.reading, "RPM");
            if (speed.alarm) {
                speedText += " ALARM";
                speedClass = "alarm";
            }
        }
        add("speed", speedText, speedClass);
        panel.classList.toggle("alarm", !!(speed && speed.alarm));

        const container = panel.querySelector(".curve");
        const data = curveData(fan);
        const old = state.curvePlots[key];
        if (!data) {
            if (old)
                old.destroy();
            delete state.curvePlots[key];
            container.replaceChildren(el("p", {class: "muted", text: "no curve: the fan runs at a set speed"}));
            continue;
        }
        if (old) {
            old.setData(data);
            continue;
        }
        container.replaceChildren();
        state.curvePlots[key] = new uPlot({
            width: Math.max(220, container.clientWidth - 4),
            height: 140,
            legend: {show: false},
            cursor: {show: false},
            scales: {x: {time: false}},
            axes: [
                {stroke: "#8a94a6", grid: {stroke: "#2a3140"}, values: (u, t) => t.map(v => `${v} °C`)},
                {stroke: "#8a94a6", grid: {stroke: "#2a3140"}, size: 76, values: (u, t) => t.map(v => `${v} RPM`)},
            ],
            series: [
                {},
                {label: "curve", stroke: "#4e79a7", width: 2, spanGaps: true, points: {show: false}},
                {label: "now", stroke: "#e15759", width: 0, points: {show: true, size: 9, fill: "#e15759"}},
            ],
        }, data, container);
    }
    for (const panel of Array.from(box.children)) {
        if (!seen.has(panel.id))
            panel.remove();
    }
}

function token() {
    return sessionStorage.getItem(TOKEN_KEY) || "";
}

function rangeText(item) {
    if (item.firstQuantity != null && item.unit)
        return `${item.firstQuantity}${item.unit} to ${item.lastQuantity}${item.unit}`;
    return "";
}

async function applyCpu(item, input, button) {
    const result = document.getElementById("cpu-result");
    const body = item.kind === KIND_DATA ? {sub: [`offset=${input.value.trim()}`]} : {value: input.value.trim()};
    button.disabled = true;
    try {
        const answer = await api(`/api/items/${encodeURIComponent(item.idHex)}`, {
            method: "PUT",
            headers: {"Content-Type": "application/json", "Authorization": `Bearer ${token()}`},
            body: JSON.stringify(body),
        });
        result.className = "result ok";
        // What the item holds after the write, as the service's answer gives it.
        const offset = offsetOf(answer);
        let shown = input.value.trim();
        if (offset && offset.quantity != null)
            shown = `offset ${offset.quantity} ${offset.unit}`;
        else if (answer && answer.quantity != null)
            shown = `${answer.quantity}${answer.unit || ""}`;
        const operation = answer && answer.set && answer.set.operationName ? ` (${answer.set.operationName})` : "";
        result.textContent = `applied: ${item.name} = ${shown}${operation}`;
        input.value = "";
        refresh();
    } catch (e) {
        result.className = "result refused";
        result.textContent = `refused: ${item.name}: ${e.message}`;
    } finally {
        button.disabled = false;
    }
}

function offsetOf(detail) {
    const sub = detail && detail.subValues ? detail.subValues.find(s => s.name === "offset") : null;
    return sub || null;
}

async function renderCpu(items) {
    const writes = state.board && state.board.service && state.board.service.allowWrites;
    document.getElementById("token-box").hidden = !writes;
    document.getElementById("cpu-control-head").hidden = !writes;
    const tbody = document.querySelector("#card-cpu tbody");
    const cpu = items.filter(i => i.group === CPU_GROUP && (i.unit === "x" || i.kind === KIND_DATA));
    // A reading (the processor's default ratio) takes no value.
    const settable = item => !(item.flagNames || []).includes("reading") && !STAGED_RATIOS.has(item.idHex);
    const details = await Promise.all(cpu.map(i => i.kind === KIND_DATA
        ? api(`/api/items/${encodeURIComponent(i.idHex)}`).catch(() => null) : Promise.resolve(null)));
    const focused = document.activeElement;
    cpu.forEach((item, n) => {
        let row = tbody.querySelector(`tr[data-id="${item.idHex}"]`);
        if (!row) {
            row = el("tr", {"data-id": item.idHex}, el("td", {class: "name"}), el("td", {class: "value"}),
                     el("td", {class: "range"}), el("td", {class: "control"}));
            tbody.append(row);
        }
        row.querySelector(".name").textContent = item.kind === KIND_DATA ? `${item.name} offset` : item.name;
        let value = "—";
        let range = rangeText(item);
        if (item.kind === KIND_DATA) {
            const offset = offsetOf(details[n]);
            if (offset) {
                value = offset.quantity != null ? `${offset.quantity} ${offset.unit}` : String(offset.value);
                if (offset.signedBase != null)
                    range = `${offset.signedBase} ${offset.unit} to ${offset.signedBase + (offset.count - 1) * offset.step} ${offset.unit}`;
            }
        } else if (item.quantity != null) {
            value = `${item.quantity}${item.unit}`;
        }
        row.querySelector(".value").textContent = value;
        row.querySelector(".range").textContent = range;
        const control = row.querySelector(".control");
        const input = control.querySelector("input");
        if (input && item.kind !== KIND_DATA && item.quantity != null)
            input.placeholder = `${item.quantity}${item.unit}`;
        control.hidden = !writes;
        if (writes && STAGED_RATIOS.has(item.idHex) && !control.firstChild)
            control.append(el("span", {class: "muted", text: "per core group: zlhub ratio"}));
        if (writes && settable(item) && !control.firstChild) {
            const input = el("input", {type: "text", class: "cpu-input", "data-id": item.idHex,
                                        placeholder: item.kind === KIND_DATA ? "-50mV" : `${item.quantity ?? ""}x`});
            const button = el("button", {type: "button", class: "cpu-apply", "data-id": item.idHex, text: "Apply"});
            button.addEventListener("click", () => applyCpu(item, input, button));
            input.addEventListener("keydown", e => {
                if (e.key === "Enter")
                    applyCpu(item, input, button);
            });
            control.append(input, button);
        }
    });
    if (focused && document.body.contains(focused))
        focused.focus();
}

function hex(n) {
    return "0x" + Number(n).toString(16).toUpperCase().padStart(6, "0");
}

function mib(n) {
    return n >= 1048576 ? `${(n / 1048576).toFixed(n % 1048576 ? 2 : 0)} MiB` : `${(n / 1024).toFixed(0)} KiB`;
}

function renderBoard(board) {
    document.getElementById("board-name").textContent = board.board ? `· ${board.board}` : "";
    const fw = board.firmware || {};
    const about = [fw.model, fw.releaseDate ? `released ${fw.releaseDate}` : null].filter(Boolean).join(", ");
    document.getElementById("firmware-version").textContent =
        `Installed firmware: ${fw.version || "unknown"}${about ? ` (${about})` : ""}`;
    const map = document.getElementById("flash-map");
    const legend = document.getElementById("flash-legend");
    map.replaceChildren();
    legend.replaceChildren();
    const flash = board.flash || {size: 0, regions: []};
    const size = flash.size || 16777216;
    let colour = 0;
    for (const region of flash.regions || []) {
        const c = String(colour++ % COLOURS.length);
        const block = el("div", {class: "region", "data-colour": c, title: `${region.name}: ${hex(region.offset)}, ${mib(region.size)}`});
        // Placed by offset and size as parts of the whole chip; a region too small to see keeps a sliver.
        block.style.left = `${(100 * region.offset) / size}%`;
        block.style.width = `${Math.max(0.3, (100 * region.size) / size)}%`;
        if (region.size / size > 0.08)
            block.textContent = region.name;
        map.append(block);
        legend.append(el("li", {}, el("span", {class: "swatch", "data-colour": c}),
                         el("span", {text: `${region.name}  ${hex(region.offset)}–${hex(region.offset + region.size - 1)}  (${mib(region.size)})`})));
    }
    map.setAttribute("aria-label", `flash map of ${mib(size)}`);
}

// One refresh at a time: one asked for while another runs follows it, so that an answer read
// before a write never lands after one read since.
let refreshing = null;
let refreshAgain = false;

async function refresh() {
    if (refreshing) {
        refreshAgain = true;
        return refreshing;
    }
    refreshing = (async () => {
        do {
            refreshAgain = false;
            await refreshOnce();
        } while (refreshAgain);
    })();
    try {
        await refreshing;
    } finally {
        refreshing = null;
    }
}

async function refreshOnce() {
    try {
        const [sensors, history, items, fans] = await Promise.all([
            api("/api/sensors"),
            api(`/api/sensors/history?since=${state.since}`),
            api("/api/items"),
            api("/api/fans").catch(() => []),
        ]);
        renderReadings(sensors);
        renderHistory(history);
        renderFans(fans);
        await renderCpu(items);
        const alarms = sensors.filter(r => r.alarm).length;
        const faults = sensors.filter(r => r.fault).length;
        const notes = [];
        const count = (n, what) => `${n} ${what}${n === 1 ? "" : "s"}`;
        if (alarms)
            notes.push(count(alarms, "alarm"));
        if (faults)
            notes.push(count(faults, "fault"));
        setStatus(`updated ${new Date().toLocaleTimeString()}${notes.length ? " · " + notes.join(" · ") : ""}` +
                  (state.board.service.allowWrites ? " · writes allowed" : " · read-only"), alarms + faults > 0);
    } catch (e) {
        setStatus(`cannot reach the service: ${e.message}`, true);
    }
}

function setupRange() {
    for (const button of document.querySelectorAll("#range button")) {
        button.addEventListener("click", () => {
            state.since = Number(button.dataset.since);
            for (const b of document.querySelectorAll("#range button"))
                b.classList.toggle("selected", b === button);
            refresh();
        });
    }
}

function setupToken() {
    const input = document.getElementById("token");
    const shown = document.getElementById("token-state");
    const show = () => {
        shown.textContent = token() ? "token kept for this tab" : "no token: writes will be refused";
    };
    document.getElementById("token-save").addEventListener("click", () => {
        if (input.value.trim())
            sessionStorage.setItem(TOKEN_KEY, input.value.trim());
        else
            sessionStorage.removeItem(TOKEN_KEY);
        input.value = "";
        show();
    });
    show();
}

async function start() {
    setupRange();
    setupToken();
    try {
        state.board = await api("/api/board");
    } catch (e) {
        setStatus(`cannot reach the service: ${e.message}`, true);
        return;
    }
    renderBoard(state.board);
    await refresh();
    const seconds = Math.max(1, Number(state.board.service && state.board.service.interval) || 1);
    state.timer = setInterval(refresh, seconds * 1000);
}

document.addEventListener("DOMContentLoaded", start);

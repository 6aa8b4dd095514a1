// A live drive's script, after the cab page's (cab.js): connects to the
// drive at /events, adds each frame's changes to RUN as they come and shows
// the newest, draws the driver's controls from RUN.live and sends each
// input, and plays the sounds the cab description gives files for.
"use strict";
const L = R.live;
document.body.classList.add("live");
for (const id of ["#play", "#rate", "#scrub"]) $(id).hidden = true;
playing = true;  // the address's moment is kept current at most four times a second

// What the page keeps of the drive: the inputs sent, by id, and how long
// each took from the key to the page showing the frame it reached. The
// drive's own state (its handles, doors, keys held, rate, paused) comes in
// its hello and with every frame, and is what the page shows: page is this
// page's number among the drive's, keys the keys held on any page, waiting
// the seconds a plug-in call has not returned.
const drive = {
  ended: false, paused: false, rate: 1, following: true,
  inputs: new Map(), refused: [], latencies: [], socket: null,
  page: 0, keys: new Set(), waiting: 0, ending: false,
};
window.drive = drive;
let nextId = 1, dirty = true, chartDrawn = 0;
const handles = { brake: L.start.brake, power: L.start.power, reverser: L.start.reverser };
let doorsOpen = L.start.doorsOpen;

function el(tag, attrs, text) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}

// The controls: the drive's own, the plug-in's keys, the handles, the doors
// and the horns, and the inputs as they go.
const panel = el("div", { id: "drive" });
panel.innerHTML =
  '<div class="row"><span id="drive-state">connecting</span>' +
  '<button id="drive-pause">Pause</button><label>speed <select id="drive-rate"></select></label>' +
  '<label><input type="checkbox" id="follow" checked> show the newest frame</label>' +
  '<button id="confirm" title="the outputs shown are right: kept as an expectation">This is right</button>' +
  '<button id="end">End drive</button></div>' +
  '<div id="ended" hidden></div>' +
  '<div class="row" id="ahead"></div>' +
  '<div class="row" id="pkeys"></div>' +
  '<div class="row handles"></div>' +
  '<div class="row"><button id="doors"></button><span id="horns"></span></div>' +
  '<details><summary>Keyboard</summary><table id="keymap"></table></details>' +
  '<div class="row"><ol id="inputs" reversed></ol><ol id="confirmed"></ol></div>';
$("#cab").after(panel);

// What the page drives: the plug-in's file, edition and version, and the cab
// description it is shown through.
{
  const P = L.plugin;
  const driven = el("div", { class: "row", id: "driven" });
  driven.append(
    el("span", { id: "drive-plugin", title: P.path || P.file },
      P.file + ", " + P.edition + ", " + (P.version ? "version " + P.version : "no version given")),
    el("span", { id: "drive-cab" }, "cab: " + (L.cab || "none, each entry by its number")));
  panel.prepend(driven);
}
for (let r = 1; r <= L.fastestRate; r++) $("#drive-rate").appendChild(el("option", { value: r }, r + "x"));
// A plug-in key's words: its number, and what the cab description says it does.
const keyWords = (k) => "plug-in key " + k + (L.keyMeanings[k] ? ": " + L.keyMeanings[k] : "");
L.keys.forEach((code, k) => {
  const b = el("button", { class: "pkey", "data-key": k, title: keyWords(k) + " (" + code + ")" });
  b.innerHTML = "<b>" + k + "</b><small></small><span class=\"does\"></span>";
  $("small", b).textContent = code.replace(/^(Key|Digit)/, "");
  $(".does", b).textContent = L.keyMeanings[k];
  b.addEventListener("pointerdown", (e) => { e.preventDefault(); keyDown(k); });
  for (const up of ["pointerup", "pointerleave"]) b.addEventListener(up, () => keyUp(k));
  $("#pkeys").appendChild(b);
});
const handleRange = { brake: [0, L.brakeNotches], power: [0, L.powerNotches], reverser: [-1, 1] };
for (const [name, [lo, hi]] of Object.entries(handleRange)) {
  const label = el("label", { class: "driver-handle" }, name + " ");
  const input = el("input", { type: "range", id: "driver-" + name, min: lo, max: hi, step: 1 });
  input.value = handles[name];
  input.addEventListener("input", () => setHandle(name, Number(input.value)));
  label.append(input, el("b", { id: "driver-" + name + "-value" }));
  $(".handles", panel).appendChild(label);
}
for (let h = 0; h < L.hornKinds; h++) {
  const b = el("button", { "data-horn": h }, "horn " + h);
  b.addEventListener("click", () => send("horn", h));
  $("#horns").appendChild(b);
}
for (const [code, does] of L.keys.map((c, k) => [c, keyWords(k)]).concat(L.driverKeys)) {
  const tr = el("tr");
  tr.append(el("td", {}, code), el("td", {}, does));
  $("#keymap").appendChild(tr);
}

function showHandles() {
  for (const name of Object.keys(handleRange)) {
    $("#driver-" + name).value = handles[name];
    $("#driver-" + name + "-value").textContent =
      name === "reverser" ? reverserWord(handles[name]) : handles[name];
  }
  $("#doors").textContent = doorsOpen ? "Close doors" : "Open doors";
}
showHandles();

// An input to the drive, shown as it is sent and, once the drive answers,
// with the frame it reached the plug-in on; a handle's step (step given) is
// sent as a step from the drive's state, value what this page expects.
function send(input, value, step) {
  if (drive.ended || !drive.socket || drive.socket.readyState !== 1) return;
  const id = nextId++;
  const words = input === "doors" ? (value ? "doors open" : "doors close")
    : step !== undefined ? input + " " + (step > 0 ? "+" : "") + step
    : input.replace("_", " ").replace(/^key (down|up)$/, "key $1") + " " + value;
  const li = el("li", { "data-id": id, "data-input": input, "data-value": value },
    (input.startsWith("key_") ? "key " + value + " " + input.slice(4) : words) + ": sent");
  $("#inputs").prepend(li);
  while ($("#inputs").children.length > 200) $("#inputs").lastChild.remove();
  drive.inputs.set(id, { input, value, sentAt: performance.now(), frame: undefined, li });
  drive.socket.send(JSON.stringify(step !== undefined ? { id, input, step } : { id, input, value }));
}
function control(what, extra) {
  if (drive.socket && drive.socket.readyState === 1)
    drive.socket.send(JSON.stringify(Object.assign({ control: what }, extra || {})));
}

const down = new Set();
function keyDown(k) {
  if (down.has(k)) return;
  down.add(k);
  $('[data-key="' + k + '"]').classList.add("down");
  send("key_down", k);
}
function keyUp(k) {
  if (!down.has(k)) return;
  down.delete(k);
  $('[data-key="' + k + '"]').classList.remove("down");
  send("key_up", k);
}
function setHandle(name, v) {
  const [lo, hi] = handleRange[name];
  v = Math.max(lo, Math.min(hi, v));
  if (v === handles[name]) return showHandles();
  handles[name] = v;
  showHandles();
  send(name, v);
}
// A notch up or down from where the drive has the handle. Always sent: the
// drive judges it against its own state (this page's may be a frame behind,
// a step of its own not yet applied), and says why when it refuses one.
function stepHandle(name, by) {
  const [lo, hi] = handleRange[name];
  const v = Math.max(lo, Math.min(hi, handles[name] + by));
  handles[name] = v;
  showHandles();
  send(name, v, by);
}
// The drive's state, as its hello and each frame give it.
function takeState(s) {
  if (!s) return;
  handles.brake = s.brake;
  handles.power = s.power;
  handles.reverser = s.reverser;
  doorsOpen = s.doorsOpen;
  drive.keys = new Set(s.keys);
  for (const b of document.querySelectorAll("[data-key]"))
    b.classList.toggle("down", drive.keys.has(Number(b.dataset.key)));
  showHandles();
}
function toggleDoors() {
  doorsOpen = !doorsOpen;
  showHandles();
  send("doors", doorsOpen ? 1 : 0);
}
$("#doors").addEventListener("click", toggleDoors);

// The keyboard: the plug-in's keys as the description assigns them, held as
// long as they are held, and the page's own keys.
const keyOfCode = new Map(L.keys.map((c, k) => [c, k]));
const driverAction = {
  ArrowUp: () => stepHandle("power", 1),
  ArrowDown: () => stepHandle("power", -1),
  ArrowRight: () => stepHandle("brake", 1),
  ArrowLeft: () => stepHandle("brake", -1),
  End: () => setHandle("brake", L.brakeNotches),
  Home: () => setHandle("brake", 0),
  PageUp: () => stepHandle("reverser", 1),
  PageDown: () => stepHandle("reverser", -1),
  KeyD: toggleDoors,
  KeyH: () => send("horn", 0),
  KeyJ: () => send("horn", 1),
  KeyK: () => send("horn", 2),
  Escape: () => control(drive.paused ? "play" : "pause"),
};
document.addEventListener("keydown", (e) => {
  if (e.target instanceof HTMLInputElement && e.target.type !== "range") return;
  if (keyOfCode.has(e.code)) {
    e.preventDefault();
    if (!e.repeat) keyDown(keyOfCode.get(e.code));
  } else if (driverAction[e.code]) {
    e.preventDefault();
    if (!e.repeat || e.code.startsWith("Arrow")) driverAction[e.code]();
  }
});
document.addEventListener("keyup", (e) => {
  if (keyOfCode.has(e.code)) { e.preventDefault(); keyUp(keyOfCode.get(e.code)); }
});

$("#drive-pause").addEventListener("click", () => control(drive.paused ? "play" : "pause"));
$("#drive-rate").addEventListener("change", (e) => control("rate", { value: Number(e.target.value) }));
$("#confirm").addEventListener("click", () => control("confirm", { frame }));
$("#end").addEventListener("click", () => { drive.ending = true; control("end"); showState(); });
$("#follow").addEventListener("change", (e) => { drive.following = e.target.checked; dirty = true; });
chart.addEventListener("click", () => { drive.following = false; $("#follow").checked = false; });

// An entry that a page without a description had not drawn yet.
function drawEntry(name) {
  const entry = /^(panel|sound)(\d+)$/.exec(name);
  if (!entry) return;  // a handle
  const panelEntry = entry[1] === "panel";
  const n = entry[2];
  if ($(panelEntry ? '[data-panel="' + n + '"]' : '[data-sound="' + n + '"]')) return;
  const title = panelEntry ? "Panel" : "Sounds";
  let group = Array.from(document.querySelectorAll("#cab .group")).find((g) => $("h2", g).textContent === title);
  if (!group) {
    group = el("div", { class: "group" });
    group.appendChild(el("h2", {}, title));
    $("#cab").appendChild(group);
  }
  if (panelEntry) {
    const d = el("div", { class: "number", "data-panel": n, "data-value": 0, "data-shows": "number" });
    d.append(el("span", { class: "digit" }, "0"), " panel " + n);
    group.appendChild(d);
  } else {
    const d = el("div", { class: "sound", "data-sound": n, "data-value": 0 });
    d.append(el("span", { class: "state" }, "never set"), el("span", { class: "name" }, "sound " + n));
    group.appendChild(d);
  }
}

// A frame's changes (CabPage::writeChanges) added to RUN.
function addChanges(c) {
  R.frames = c.frames;
  for (const [name, [fr, vs]] of Object.entries(c.channels)) {
    if (!R.channels[name]) { R.channels[name] = [[], []]; drawEntry(name); }
    const ch = R.channels[name];
    for (let i = 0; i < fr.length; i++) { ch[0].push(fr[i]); ch[1].push(vs[i]); }
  }
  for (const q of ["speed", "position", "time"]) {
    const [from, fr, vs, sl] = c[q];
    const p = R[q];
    for (const a of p) a.length = from;
    for (let i = 0; i < fr.length; i++) { p[0].push(fr[i]); p[1].push(vs[i]); p[2].push(sl[i]); }
  }
  if (c.marks.length) {
    for (const m of c.marks) R.marks.push(m);
    $("#marks").textContent = "";
    placeMarks();
  }
  dirty = true;
}

function showState() {
  $("#drive-state").textContent = drive.ended ? "ended"
    : drive.waiting ? (drive.ending ? "ending: " : "") + "the plug-in has not answered for " + drive.waiting + " s"
    : drive.paused ? "paused" : "driving at " + drive.rate + "x";
  $("#drive-pause").textContent = drive.paused ? "Go on" : "Pause";
  $("#drive-rate").value = drive.rate;
}

function onMessage(m) {
  if (m.type === "run") {
    drive.page = m.page;
    Object.assign(R, m.run);
    for (const name of Object.keys(R.channels)) drawEntry(name);
    $("#marks").textContent = "";
    placeMarks();
    dirty = true;
  } else if (m.type === "frames") {
    const before = R.frames;
    addChanges(m.changes);
    if (R.frames > before) drive.waiting = 0;
    for (const [id, f, page] of m.inputs) {
      if (page !== drive.page) continue;  // another page's, or the drive's own
      const sent = drive.inputs.get(id);
      if (!sent) continue;
      sent.frame = f;
      sent.li.dataset.frame = f;
      sent.li.textContent = sent.li.textContent.replace(/: sent$/, ": frame " + f);
    }
  } else if (m.type === "waiting") {
    drive.waiting = m.seconds;
  } else if (m.type === "refused") {
    drive.refused.push({ id: m.id, why: m.why });
    while (drive.refused.length > 1000) drive.refused.shift();
    const sent = drive.inputs.get(m.id);
    if (sent) { sent.li.dataset.refused = "1"; sent.li.textContent = sent.li.textContent.replace(/: sent$/, ": refused, " + m.why); }
    else $("#inputs").prepend(el("li", { "data-refused": "1" }, "refused: " + m.why));
  } else if (m.type === "confirmed") {
    $("#confirmed").prepend(el("li", { "data-frame": m.frame },
      "right at " + clock(frameTime(m.frame)) + " (frame " + m.frame + "): " + m.checks + " checks kept"));
  } else if (m.type === "end") {
    drive.ended = true;
    drive.how = m.how;
    $("#ended").hidden = false;
    $("#ended").dataset.how = m.how;
    $("#ended").textContent = "The drive is over: " + m.report;
    for (const b of panel.querySelectorAll("button, input, select")) if (b.id !== "follow") b.disabled = true;
    for (const a of sounds.values()) a.audio.pause();
  }
  if (m.paused !== undefined) { drive.paused = m.paused; drive.rate = m.rate; }
  takeState(m.state);
  showState();
}

// The sounds with files: each an audio element, played as its slot's
// command says when the newest frame is shown.
const sounds = new Map();
for (const slot of L.soundFiles) {
  const audio = el("audio", { "data-sound-file": slot, preload: "auto", src: "sound/" + slot + location.search });
  document.body.appendChild(audio);
  sounds.set(slot, { audio, change: -1 });
}
function playSounds() {
  for (const [slot, s] of sounds) {
    const ch = R.channels["sound" + slot];
    if (!ch) continue;
    const k = lastAtOrBefore(ch[0], frame);
    if (k === s.change) continue;
    s.change = k;
    const state = soundAt(ch, frame);
    const a = s.audio;
    a.dataset.state = state;
    if (state === "loop" || state === "quiet") {
      a.loop = true;
      a.volume = state === "quiet" ? 0.3 : 1;
      if (a.paused) a.play().catch(() => {});
    } else if (state === "once") {
      a.loop = false;
      a.volume = 1;
      a.currentTime = 0;
      a.play().catch(() => {});
    } else if (state === "stop") {
      a.pause();
      a.currentTime = 0;
    }
  }
}

// The next beacons ahead of the train's front, nearest first.
function showAhead() {
  const at = piece(R.position, frame);
  const next = L.beacons.filter((b) => b[0] > at).slice(0, 3);
  const box = $("#ahead");
  box.textContent = next.length ? "ahead:" : "no beacon ahead";
  for (const [position, type, signal, optional, name] of next) {
    box.appendChild(el("span", { class: "beacon", "data-position": position },
      (position - at).toFixed(1) + " m, type " + type + ", signal " + signal +
      ", optional " + optional + (name ? " (" + name + ")" : "")));
  }
}

// Drawn on every animation frame that has something new: the newest frame
// while following, the chart at most five times a second.
function render(now) {
  if (dirty && R.frames > 0) {
    dirty = false;
    $("#scrub").max = R.frames - 1;
    $("#sub").textContent = $("#sub").textContent.replace(/, \d+ frames( of \d+ ms)?$/, ", " + R.frames + " frames$1");
    if (now - chartDrawn > 200) { drawChart(); chartDrawn = now; }
    if (drive.following) {
      show(R.frames - 1);
      showAhead();
      if (!drive.ended) playSounds();
    } else {
      drawCursor();
    }
    // Shown now, not at the frame's timestamp `now`: that is when the frame
    // began, which can be before the answer came.
    const shownAt = performance.now();
    for (const sent of drive.inputs.values()) {
      if (sent.frame !== undefined && sent.shownAt === undefined && frame >= sent.frame) {
        sent.shownAt = shownAt;
        drive.latencies.push(shownAt - sent.sentAt);
      }
    }
  }
  requestAnimationFrame(render);
}
requestAnimationFrame(render);

function connect() {
  const ws = new WebSocket("ws://" + location.host + "/events" + location.search);
  drive.socket = ws;
  ws.onmessage = (e) => onMessage(JSON.parse(e.data));
  ws.onclose = () => {
    if (!drive.ended) { $("#drive-state").textContent = "the drive is gone"; drive.ended = true; }
  };
}
connect();

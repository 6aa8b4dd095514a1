// The cab page's script: shows the run held in RUN (written by cab_page.cpp)
// at one frame, keeps the address fragment #t=CLOCK_MS current, and plays.
"use strict";
const R = RUN;
const $ = (s, e) => (e || document).querySelector(s);
const $$ = (s) => Array.from(document.querySelectorAll(s));

// The last of the rising frame numbers fr at or before f, or -1.
function lastAtOrBefore(fr, f) {
  let lo = 0, hi = fr.length - 1, k = -1;
  while (lo <= hi) {
    const m = (lo + hi) >> 1;
    if (fr[m] <= f) { k = m; lo = m + 1; } else { hi = m - 1; }
  }
  return k;
}

// The value of a series at frame f: its last change at or before f.
function at(ch, f) {
  const k = lastAtOrBefore(ch[0], f);
  return k < 0 ? 0 : ch[1][k];
}

// A quantity kept as straight pieces: the knot at or before f, and its slope.
function piece(p, f) {
  const k = Math.max(0, lastAtOrBefore(p[0], f));
  return p[0].length ? p[1][k] + p[2][k] * (f - p[0][k]) : 0;
}

// The clock of frame f, and the last frame at or before clock t.
const frameTime = (f) => Math.round(piece(R.time, f));
function frameAtTime(t) {
  let lo = 0, hi = R.frames - 1, k = 0;
  while (lo <= hi) {
    const m = (lo + hi) >> 1;
    if (frameTime(m) <= t) { k = m; lo = m + 1; } else { hi = m - 1; }
  }
  return k;
}

function clock(ms) {
  const neg = ms < 0;
  ms = Math.abs(ms);
  const p = (n, w) => String(n).padStart(w, "0");
  return (neg ? "-" : "") + p(Math.floor(ms / 3600000), 2) + ":" +
    p(Math.floor(ms / 60000) % 60, 2) + ":" + p(Math.floor(ms / 1000) % 60, 2) + "." +
    p(ms % 1000, 3);
}

function soundState(v) {
  if (v === R.sound.loop) return "loop";
  if (v === R.sound.quiet) return "quiet";
  if (v === R.sound.once) return "once";
  if (v === R.sound.cont) return "continue";
  return "stop";
}
// The scenario files' names for the commands (stop, loop, quiet, once,
// continue), in words.
const soundWords = {
  loop: "looping", quiet: "looping quietly", once: "played once", continue: "no command yet",
  stop: "stopped", unset: "never set",
};

// A sound's state at frame f: "continue" gives no new command, so the state
// is the last command before it. The host's arrays start at 0, which reads
// as a loop: a slot at 0 all the run was never set.
function soundAt(ch, f) {
  let k = lastAtOrBefore(ch[0], f);
  if (ch[0].length === 1 && ch[1][0] === 0) return "unset";
  while (k >= 0 && ch[1][k] === R.sound.cont) --k;
  return k < 0 ? "continue" : soundState(ch[1][k]);
}
const reverserWord = (v) => (v > 0 ? "forward" : v < 0 ? "reverse" : "neutral");
// A notch by the cab description's name for it, else by its number.
const notchName = (names, v) => (v >= 0 && v < names.length && names[v] ? names[v] : String(v));
const brakeName = (v) => notchName(R.brakeNotches, v);
const powerName = (v) => notchName(R.powerNotches, v);
// The brake scale's word for the emergency notch: the cab's name, else EB.
const emergencyWord = () => R.brakeNotches[R.emergencyNotch] || "EB";

let frame = 0, playing = false, rate = 1, lastTick = 0, playClock = 0, lastHash = 0;

// Shows frame f. The address names the moment shown; a moment asked for in
// the address (atMoment) stays there as asked, until the user moves.
function show(f, atMoment) {
  frame = Math.max(0, Math.min(R.frames - 1, Math.floor(f)));
  const c = R.channels;
  for (const e of $$("[data-panel]")) {
    const v = at(c["panel" + e.dataset.panel], frame);
    const kind = e.dataset.shows;
    e.setAttribute("data-value", v);
    // A lamp or a switch is on at its description's value, else at any but 0.
    const on = e.dataset.onValue !== undefined ? v === Number(e.dataset.onValue) : v !== 0;
    const unit = e.dataset.unit ? " " + e.dataset.unit : "";
    if (kind === "lamp") e.dataset.lit = on ? "1" : "0";
    else if (kind === "switch") e.dataset.on = on ? "1" : "0";
    else if (kind === "number" || kind === "digit") $(".digit", e).textContent = v + unit;
    else if (kind === "dial") {
      // From -60 degrees at the range's start to 60 at its end, 80 at most.
      const min = Number(e.dataset.min), max = Number(e.dataset.max);
      const angle = Math.max(-80, Math.min(80, -60 + (120 * (v - min)) / (max - min)));
      $(".needle", e).setAttribute("transform", "rotate(" + angle + " 60 66)");
      $(".reading", e).textContent = v + unit;
    }
  }
  for (const e of $$("[data-sound]")) {
    const v = at(c["sound" + e.dataset.sound], frame);
    const s = soundAt(c["sound" + e.dataset.sound], frame);
    e.setAttribute("data-value", v);
    e.dataset.state = s;
    $(".state", e).textContent = soundWords[s];
  }
  for (const e of $$("[data-handle]")) {
    const name = e.dataset.handle;
    const v = at(c[name], frame);
    e.setAttribute("data-value", v);
    const lower = name.toLowerCase();
    $("b", e).textContent = lower.endsWith("reverser") ? reverserWord(v)
      : lower.endsWith("brake") ? brakeName(v) : powerName(v);
  }
  const speed = piece(R.speed, frame).toFixed(1);
  const sp = $("[data-speed]");
  sp.setAttribute("data-value", speed);
  $(".speed", sp).textContent = speed;
  $("#position").textContent = piece(R.position, frame).toFixed(1) + " m";
  const t = frameTime(frame);
  $("#clock").textContent = clock(t);
  document.body.dataset.time = t;
  $("#scrub").value = frame;
  drawCursor();
  const moment = atMoment !== undefined ? atMoment : t;
  $("#moment").setAttribute("href", "#t=" + moment);
  if (atMoment === undefined && (!playing || performance.now() - lastHash > 250)) {
    history.replaceState(null, "", "#t=" + t);
    lastHash = performance.now();
  }
}

// The chart: speed (blue, km/h on the left scale) and the brake output (red,
// notches on the right scale by the cab's names, else by number and the
// emergency notch marked EB) over the whole run, with the clock along the
// bottom, and each failed expectation a line at its frame; drawn once, the
// cursor on top of it
// at every frame shown. The plot sits inside margins of PLOT's CSS pixels,
// which the marks under it share (#marks in cab.css), so that a mark, the
// cursor and a click all mean the same frame.
const chart = $("#chart");
const ctx = chart.getContext("2d");
const PLOT = { left: 48, right: 40, top: 8, bottom: 22 };
// A failed expectation's line on the chart: its mark's colour (cab.css).
const FAILURE_COLOUR = "#a0106a";
let chartImage = null;

// Steps for a scale from 0 to max: about n of them, each 1, 2 or 5 times a
// power of ten.
function niceStep(max, n) {
  const raw = Math.max(max, 1e-9) / n;
  const p = Math.pow(10, Math.floor(Math.log10(raw)));
  for (const m of [1, 2, 5, 10]) if (m * p >= raw) return m * p;
  return 10 * p;
}

// The frame at x CSS pixels from the chart's left edge, and back.
const plotWidth = () => Math.max(1, chart.clientWidth - PLOT.left - PLOT.right);
const frameAtX = (x) => ((x - PLOT.left) / plotWidth()) * (R.frames - 1);
const xOfFrame = (f) => PLOT.left + (f / Math.max(1, R.frames - 1)) * plotWidth();

function drawChart() {
  const d = devicePixelRatio;
  const w = (chart.width = Math.max(1, chart.clientWidth * d));
  const h = (chart.height = Math.max(1, chart.clientHeight * d));
  ctx.setTransform(d, 0, 0, d, 0, 0);
  ctx.clearRect(0, 0, chart.clientWidth, chart.clientHeight);
  const pw = plotWidth(), ph = Math.max(1, chart.clientHeight - PLOT.top - PLOT.bottom);
  const n = Math.max(2, Math.floor(pw));
  const frameAt = (i) => (i / (n - 1)) * (R.frames - 1);
  let vmax = 10, vmin = 0;
  const vs = [];
  for (let i = 0; i < n; i++) {
    const v = piece(R.speed, frameAt(i));
    vs.push(v);
    vmax = Math.max(vmax, v);
    vmin = Math.min(vmin, v);
  }
  // Below 0 only for a train that really rolls back.
  if (vmin > -0.05) vmin = 0;
  const step = niceStep(vmax - vmin, 5);
  vmin = Math.floor(vmin / step) * step;
  vmax = Math.ceil(vmax / step) * step;
  const y = (v) => PLOT.top + ph - ((v - vmin) / (vmax - vmin)) * ph;
  const emergency = Math.max(1, R.emergencyNotch);
  const yb = (b) => PLOT.top + ph - (b / emergency) * ph;

  // Axes, grid and their words.
  ctx.font = "11px system-ui, sans-serif";
  ctx.lineWidth = 1;
  ctx.strokeStyle = "#e3e3de";
  ctx.fillStyle = "#1f5fbf";
  ctx.textAlign = "right";
  ctx.textBaseline = "middle";
  for (let v = vmin; v <= vmax + step / 2; v += step) {
    ctx.beginPath();
    ctx.moveTo(PLOT.left, Math.round(y(v)) + 0.5);
    ctx.lineTo(PLOT.left + pw, Math.round(y(v)) + 0.5);
    ctx.stroke();
    ctx.fillText(String(Math.round(v * 10) / 10), PLOT.left - 6, y(v));
  }
  ctx.save();
  ctx.translate(11, PLOT.top + ph / 2);
  ctx.rotate(-Math.PI / 2);
  ctx.textAlign = "center";
  ctx.fillText("km/h", 0, 0);
  ctx.restore();
  ctx.fillStyle = "#c0392b";
  ctx.textAlign = "left";
  const bstep = Math.max(1, Math.ceil(emergency / 5));
  for (let b = 0; b <= emergency; b += bstep) {
    if (b !== emergency) ctx.fillText(brakeName(b), PLOT.left + pw + 6, yb(b));
  }
  ctx.fillText(emergencyWord(), PLOT.left + pw + 6, yb(emergency));
  ctx.fillStyle = "#555";
  ctx.textAlign = "center";
  ctx.textBaseline = "top";
  const span = Math.max(1, frameTime(R.frames - 1) - frameTime(0));
  const tstep = niceStep(span, Math.max(2, Math.floor(pw / 110)));
  const t0 = frameTime(0);
  for (let t = Math.ceil(t0 / tstep) * tstep; t <= t0 + span; t += tstep) {
    const x = xOfFrame(frameAtTime(t));
    ctx.fillRect(Math.round(x), PLOT.top + ph, 1, 4);
    ctx.fillText(clock(t).replace(/\.000$/, ""), Math.min(Math.max(x, PLOT.left + 30), PLOT.left + pw - 30), PLOT.top + ph + 6);
  }
  ctx.strokeStyle = "#999";
  ctx.strokeRect(PLOT.left + 0.5, PLOT.top + 0.5, pw, ph);

  // The two lines.
  ctx.lineWidth = 2;
  ctx.strokeStyle = "#1f5fbf";
  ctx.beginPath();
  vs.forEach((v, i) => {
    const x = PLOT.left + (i / (n - 1)) * pw;
    if (i) ctx.lineTo(x, y(v)); else ctx.moveTo(x, y(v));
  });
  ctx.stroke();
  ctx.strokeStyle = "#c0392b";
  ctx.beginPath();
  for (let i = 0; i < n; i++) {
    const x = PLOT.left + (i / (n - 1)) * pw;
    const yy = yb(at(R.channels.brake, frameAt(i)));
    if (i) ctx.lineTo(x, yy); else ctx.moveTo(x, yy);
  }
  ctx.stroke();
  // The failed expectations, across the plot at their frames.
  ctx.lineWidth = 2;
  ctx.strokeStyle = FAILURE_COLOUR;
  ctx.setLineDash([4, 3]);
  for (const m of R.marks) {
    if (m[1] !== 3) continue;
    const x = Math.round(xOfFrame(m[0])) + 0.5;
    ctx.beginPath();
    ctx.moveTo(x, PLOT.top);
    ctx.lineTo(x, PLOT.top + ph);
    ctx.stroke();
  }
  ctx.setLineDash([]);
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  chartImage = ctx.getImageData(0, 0, w, h);
}

function drawCursor() {
  if (!chartImage) return;
  ctx.putImageData(chartImage, 0, 0);
  const x = xOfFrame(frame) * devicePixelRatio;
  ctx.fillStyle = "#222";
  ctx.fillRect(x - devicePixelRatio, 0, 2 * devicePixelRatio, chart.height);
}

// The marks under the chart, each a button at its frame; marks that would
// touch go on rows of their own, worked out again when the width changes.
function placeMarks() {
  const box = $("#marks");
  for (const m of R.marks) {
    const b = document.createElement("button");
    b.className = "mark " + ["action", "beacon", "divergence", "failure"][m[1]];
    b.style.left = (m[0] / Math.max(1, R.frames - 1)) * 100 + "%";  // of the plot's width
    // A divergence names where it happened as well as when; a failure's
    // words name its file:line, and for a mismatch its place.
    const where = m[1] === 2 ? " at " + piece(R.position, m[0]).toFixed(1) + " m" : "";
    b.title = clock(frameTime(m[0])) + where + (m[1] === 3 ? " FAILED " : " ") + m[2];
    b.dataset.frame = m[0];
    b.addEventListener("click", () => { pause(); show(m[0]); });
    box.appendChild(b);
  }
  stackMarks();
  // The failures listed under the title, each a link to its moment.
  for (const a of $$("#failures a[data-frame]")) {
    a.setAttribute("href", "#t=" + frameTime(Number(a.dataset.frame)));
  }
}

function stackMarks() {
  const box = $("#marks");
  const width = Math.max(1, box.clientWidth);
  const marks = Array.from(box.children);
  // Every width read before any row is set: one layout for them all, not
  // one for each mark after the row of the one before it.
  const halves = marks.map((b) => b.offsetWidth / 2 + 1);
  const rowEnds = [];  // the right edge, in px, of the last mark on each row
  marks.forEach((b, i) => {
    const x = (Number(b.dataset.frame) / Math.max(1, R.frames - 1)) * width;
    const half = halves[i];
    let row = rowEnds.findIndex((end) => end <= x - half);
    if (row < 0) row = rowEnds.push(0) - 1;
    rowEnds[row] = x + half;
    b.style.top = row * 18 + "px";
  });
  box.style.height = Math.max(1, rowEnds.length) * 18 + "px";
}

// Playing goes by the run's clock (playClock, in ms), whatever the frames'
// steps.
function tick(now) {
  if (!playing) return;
  playClock += (now - lastTick) * rate;
  lastTick = now;
  const f = frameAtTime(playClock);
  if (f >= R.frames - 1) { show(R.frames - 1); pause(); return; }
  if (f !== frame) show(f);
  requestAnimationFrame(tick);
}

function play() {
  // At the end, Play starts again from the beginning.
  if (frame >= R.frames - 1) show(0);
  playing = true;
  lastTick = performance.now();
  playClock = frameTime(frame);
  $("#play").textContent = "Pause";
  requestAnimationFrame(tick);
}

function pause() {
  playing = false;
  $("#play").textContent = "Play";
  show(frame);
}

// The moment the address asks for, or none.
function askedMoment() {
  const m = /^#t=(-?\d+)$/.exec(location.hash);
  return m ? Number(m[1]) : undefined;
}

// The frame at or before the moment the address asks for; without one, a
// replay's divergence or a run's first failed expectation, else the start.
function fromHash() {
  const t = askedMoment();
  if (t !== undefined) return t < frameTime(0) ? 0 : frameAtTime(t);
  return R.opensAt >= 0 ? R.opensAt : 0;
}

$("#play").addEventListener("click", () => (playing ? pause() : play()));
$("#rate").addEventListener("change", (e) => { rate = Number(e.target.value); });
$("#scrub").max = R.frames - 1;
$("#scrub").addEventListener("input", (e) => show(Number(e.target.value)));
chart.addEventListener("click", (e) => {
  const r = chart.getBoundingClientRect();
  show(Math.max(0, Math.min(R.frames - 1, frameAtX(e.clientX - r.left))));
});
window.addEventListener("hashchange", () => {
  const f = Math.floor(fromHash());
  if (f !== frame) show(f, askedMoment());
});
window.addEventListener("resize", () => { drawChart(); drawCursor(); stackMarks(); });
placeMarks();
drawChart();
show(fromHash(), askedMoment());

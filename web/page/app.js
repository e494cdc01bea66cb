// The console's page: login, the fleet wall, the live view with files and device facts, and
// the audit log. Plain JavaScript; everything it shows comes from the console's JSON API and the
// live view's WebSocket of changed rectangles (see the README).
"use strict";

const $ = (id) => document.getElementById(id);
const pages = ["login-page", "wall-page", "view-page", "audit-page"];
let me = null;

function show(page) {
  for (const p of pages) $(p).hidden = p !== page;
  $("nav").hidden = page === "login-page";
}

async function api(method, path, body) {
  const opts = { method, headers: {} };
  if (body !== undefined) {
    opts.headers["Content-Type"] = "application/json";
    opts.body = JSON.stringify(body);
  }
  const r = await fetch(path, opts);
  let data = null;
  try { data = await r.json(); } catch (e) { data = {}; }
  if (r.status === 401 && path !== "/api/login") { me = null; location.hash = "#login"; }
  return { ok: r.ok, status: r.status, data };
}

function stateClass(state) { return "state " + state.replace(/ /g, "-"); }

// ---- login ----
$("login-form").addEventListener("submit", async (e) => {
  e.preventDefault();
  $("login-error").textContent = "";
  const r = await api("POST", "/api/login", { user: $("login-user").value, password: $("login-password").value });
  if (!r.ok) {
    let text = r.data.error || "the console refused the login";
    if (r.data.retry_after_ms) text += " (" + Math.ceil(r.data.retry_after_ms / 1000) + " s)";
    $("login-error").textContent = text;
    return;
  }
  $("login-password").value = "";
  me = r.data.user;
  location.hash = "#wall";
  route();
});

$("logout").addEventListener("click", async () => {
  await api("POST", "/api/logout");
  me = null;
  location.hash = "#login";
  route();
});

// ---- wall ----
const tiles = new Map();
let wallTimer = null;

function tileFor(d) {
  let t = tiles.get(d.id);
  if (t) return t;
  const el = document.createElement("div");
  el.className = "tile";
  el.dataset.id = d.id;
  el.innerHTML = '<img alt=""><div class="name"></div><div class="reached"></div><span></span>';
  el.addEventListener("click", () => { location.hash = "#view/" + d.id; });
  $("wall").appendChild(el);
  t = { el, img: el.querySelector("img"), loading: false };
  tiles.set(d.id, t);
  return t;
}

async function refreshWall() {
  const r = await api("GET", "/api/devices");
  if (!r.ok) return;
  const filter = $("filter").value.trim().toLowerCase();
  let shown = 0;
  for (const d of r.data.devices) {
    const t = tileFor(d);
    t.el.querySelector(".name").textContent = d.name;
    t.el.querySelector(".reached").textContent = d.reached;
    const s = t.el.querySelector("span");
    s.className = stateClass(d.state);
    s.textContent = d.state;
    s.title = d.reason;
    t.el.dataset.state = d.state;
    const text = (d.name + " " + d.reached + " " + d.state).toLowerCase();
    t.el.hidden = filter !== "" && !text.includes(filter);
    if (!t.el.hidden) shown++;
    // Thumbnails of visible connected tiles, one request at a time per tile.
    if (d.state === "connected" && d.frames > 0 && !t.el.hidden && !t.loading) {
      t.loading = true;
      const img = new Image();
      img.onload = () => { t.img.src = img.src; t.loading = false; };
      img.onerror = () => { t.loading = false; };
      img.src = "/api/devices/" + d.id + "/thumb.png?t=" + Date.now();
    }
  }
  $("wall-count").textContent = shown + " of " + r.data.devices.length + " devices";
}

$("filter").addEventListener("input", refreshWall);

// ---- live view ----
const view = { id: null, ws: null, width: 0, height: 0, scale: 1, rot: 0, frames: 0,
               device: document.createElement("canvas"), retry: null, statusTimer: null };

function drawView() {
  const c = $("screen"), s = view.scale, w = view.width, h = view.height;
  if (!w || !h) return;
  const turned = view.rot === 90 || view.rot === 270;
  const cw = (turned ? h : w) * s, ch = (turned ? w : h) * s;
  if (c.width !== cw || c.height !== ch) { c.width = cw; c.height = ch; }
  const g = c.getContext("2d");
  g.imageSmoothingEnabled = false;
  g.setTransform(1, 0, 0, 1, 0, 0);
  // The picture turns clockwise, as in the device window.
  if (view.rot === 90) g.setTransform(0, 1, -1, 0, h * s, 0);
  else if (view.rot === 180) g.setTransform(-1, 0, 0, -1, w * s, h * s);
  else if (view.rot === 270) g.setTransform(0, -1, 1, 0, 0, w * s);
  g.drawImage(view.device, 0, 0, w * s, h * s);
}

async function applyRect(buf) {
  const d = new DataView(buf);
  const encoding = d.getUint8(13);
  if (d.getUint8(0) !== 0x52 || (encoding !== 1 && encoding !== 2)) return;
  const x = d.getUint16(1, true), y = d.getUint16(3, true), w = d.getUint16(5, true), h = d.getUint16(7, true);
  const sw = d.getUint16(9, true), sh = d.getUint16(11, true);
  const stream = new Blob([buf.slice(14)]).stream().pipeThrough(new DecompressionStream("deflate"));
  const pixels = new Uint8ClampedArray(await new Response(stream).arrayBuffer());
  if (pixels.length !== w * h * 4) return;
  if (sw !== view.width || sh !== view.height) {
    view.width = sw; view.height = sh;
    view.device.width = sw; view.device.height = sh;
  }
  const g = view.device.getContext("2d", { willReadFrequently: true });
  if (encoding === 2) {
    // An update: the XOR of the new pixels with the ones shown.
    const shown = g.getImageData(x, y, w, h);
    const p = shown.data;
    for (let i = 0; i < p.length; i++) p[i] ^= pixels[i];
    g.putImageData(shown, x, y);
  } else {
    g.putImageData(new ImageData(pixels, w, h), x, y);
  }
  view.frames++;
  drawView();
}

async function refreshViewStatus() {
  if (!view.id) return;
  const r = await api("GET", "/api/devices/" + view.id);
  if (!r.ok) return;
  $("view-name").textContent = r.data.name;
  $("view-state").className = stateClass(r.data.state);
  $("view-state").textContent = r.data.state;
  $("view-reason").textContent = r.data.state === "connected" ? "" : r.data.reason;
  // The files pane shows its folder as soon as the device can answer, not only after "Go".
  if (r.data.state === "connected" && !view.listed) { view.listed = true; listFiles(); }
}

function openLive(id) {
  closeLive();
  view.id = id;
  view.listed = false;
  view.width = view.height = 0;
  refreshViewStatus();
  view.statusTimer = setInterval(refreshViewStatus, 1000);
  let chain = Promise.resolve();
  const connect = () => {
    const ws = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/ws/devices/" + id);
    ws.binaryType = "arraybuffer";
    ws.onmessage = (e) => { chain = chain.then(() => applyRect(e.data)); };
    ws.onclose = () => {
      if (view.ws !== ws) return;
      view.ws = null;
      // Reconnect while the view stays open; the status line tells why it dropped.
      view.retry = setTimeout(connect, 2000);
    };
    view.ws = ws;
  };
  connect();
}

function closeLive() {
  if (view.retry) clearTimeout(view.retry);
  if (view.statusTimer) clearInterval(view.statusTimer);
  view.retry = view.statusTimer = null;
  const ws = view.ws;
  view.ws = null;
  if (ws) ws.close();
  view.id = null;
}

function send(msg) {
  if (view.ws && view.ws.readyState === WebSocket.OPEN) view.ws.send(JSON.stringify(msg));
}

function pointer(t, e) {
  const r = $("screen").getBoundingClientRect();
  const x = Math.floor(e.clientX - r.left), y = Math.floor(e.clientY - r.top);
  send({ t, x, y, scale: view.scale, rot: view.rot });
}

const screen = $("screen");
screen.addEventListener("mousedown", (e) => { screen.focus(); e.preventDefault(); pointer(e.button === 2 ? "rdown" : "down", e); });
screen.addEventListener("mouseup", (e) => pointer(e.button === 2 ? "rup" : "up", e));
screen.addEventListener("mousemove", (e) => { if (e.buttons & 1) pointer("move", e); });
screen.addEventListener("contextmenu", (e) => e.preventDefault());
screen.addEventListener("keydown", (e) => { e.preventDefault(); send({ t: "key", vk: e.keyCode }); });
screen.addEventListener("keyup", (e) => { e.preventDefault(); send({ t: "keyup", vk: e.keyCode }); });

$("scale").addEventListener("change", () => { view.scale = Number($("scale").value); drawView(); });
$("rotate").addEventListener("click", () => {
  view.rot = (view.rot + 90) % 360;
  $("rotation").textContent = view.rot + "\u00b0";
  drawView();
});
$("paste").addEventListener("click", () => {
  const text = $("paste-text").value;
  if (text) send({ t: "paste", text });
});
$("screenshot").addEventListener("click", () => {
  view.device.toBlob((blob) => {
    const a = document.createElement("a");
    a.href = URL.createObjectURL(blob);
    a.download = ($("view-name").textContent || "device") + ".png";
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }, "image/png");
});
setInterval(() => { $("fps").textContent = view.id ? view.frames + " updates/s" : ""; view.frames = 0; }, 1000);

// ---- files ----
// The folder above a device folder; a drive's root (C:\) and the root (\) stay where they are.
function parentFolder(folder) {
  const p = folder.replace(/\\+$/, "");
  const drive = /^[A-Za-z]:/.test(p) ? p.slice(0, 2) : "";
  const cut = p.lastIndexOf("\\");
  if (cut < 0 || cut === drive.length) return drive + "\\";
  return p.slice(0, cut);
}
function devicePath(folder, name) { return (folder.endsWith("\\") ? folder : folder + "\\") + name; }

async function listFiles() {
  const folder = $("path").value || "\\";
  const r = await api("GET", "/api/devices/" + view.id + "/files?path=" + encodeURIComponent(folder));
  const body = $("files").querySelector("tbody");
  body.textContent = "";
  if (!r.ok) { $("files-message").textContent = r.data.error; return; }
  for (const e of r.data.entries) {
    const tr = document.createElement("tr");
    const name = document.createElement("td");
    const full = devicePath(folder, e.name);
    if (e.folder) {
      const a = document.createElement("a");
      a.href = "javascript:void 0";
      a.textContent = e.name + "\\";
      a.onclick = () => { $("path").value = full; listFiles(); };
      name.appendChild(a);
    } else {
      const a = document.createElement("a");
      a.href = "/api/devices/" + view.id + "/file?path=" + encodeURIComponent(full);
      a.download = e.name;
      a.textContent = e.name;
      name.appendChild(a);
    }
    const size = document.createElement("td");
    size.textContent = e.folder ? "" : e.size;
    const acts = document.createElement("td");
    const ren = document.createElement("button");
    ren.textContent = "Rename";
    ren.onclick = async () => {
      const to = prompt("New name", e.name);
      if (!to) return;
      const q = "?from=" + encodeURIComponent(full) + "&to=" + encodeURIComponent(devicePath(folder, to));
      const res = await api("POST", "/api/devices/" + view.id + "/rename" + q);
      $("files-message").textContent = res.ok ? "" : res.data.error;
      listFiles();
    };
    const del = document.createElement("button");
    del.textContent = "Delete";
    del.onclick = async () => {
      if (!confirm("Delete " + full + "?")) return;
      const res = await api("DELETE", "/api/devices/" + view.id + "/file?path=" + encodeURIComponent(full));
      $("files-message").textContent = res.ok ? "" : res.data.error;
      listFiles();
    };
    acts.append(ren, del);
    tr.append(name, size, acts);
    body.appendChild(tr);
  }
}

$("go").addEventListener("click", listFiles);
$("up").addEventListener("click", () => {
  $("path").value = parentFolder($("path").value);
  listFiles();
});
$("new-folder").addEventListener("click", async () => {
  const name = prompt("Folder name");
  if (!name) return;
  const res = await api("POST", "/api/devices/" + view.id + "/folder?path=" + encodeURIComponent(devicePath($("path").value, name)));
  $("files-message").textContent = res.ok ? "" : res.data.error;
  listFiles();
});

let uploadXhr = null;
$("upload").addEventListener("click", () => {
  const file = $("upload-file").files[0];
  if (!file) return;
  const path = devicePath($("path").value || "\\", file.name);
  const xhr = new XMLHttpRequest();
  uploadXhr = xhr;
  xhr.open("PUT", "/api/devices/" + view.id + "/file?path=" + encodeURIComponent(path));
  $("upload-progress").hidden = false;
  $("cancel-upload").hidden = false;
  xhr.upload.onprogress = (e) => { if (e.lengthComputable) $("upload-progress").value = 100 * e.loaded / e.total; };
  xhr.onloadend = () => {
    uploadXhr = null;
    $("upload-progress").hidden = true;
    $("cancel-upload").hidden = true;
    let text = "";
    try { text = JSON.parse(xhr.responseText).error || ""; } catch (e) { text = xhr.status ? "" : "cancelled"; }
    $("files-message").textContent = xhr.status === 200 ? "uploaded " + file.name : (text || "upload failed");
    listFiles();
  };
  xhr.send(file);
});
$("cancel-upload").addEventListener("click", () => { if (uploadXhr) uploadXhr.abort(); });

// ---- device facts ----
$("load-info").addEventListener("click", async () => {
  const r = await api("GET", "/api/devices/" + view.id + "/info");
  $("info").textContent = r.ok ? JSON.stringify(r.data, null, 2) : r.data.error;
});
async function listProcesses() {
  const r = await api("GET", "/api/devices/" + view.id + "/processes");
  const body = $("processes").querySelector("tbody");
  body.textContent = "";
  if (!r.ok) return;
  for (const p of r.data.processes) {
    const tr = document.createElement("tr");
    const exe = document.createElement("td");
    exe.textContent = p.exe + " (" + p.pid + ")";
    const title = document.createElement("td");
    title.textContent = p.title;
    const acts = document.createElement("td");
    if (p.window) {
      const act = document.createElement("button");
      act.textContent = "Activate";
      act.onclick = () => api("POST", "/api/devices/" + view.id + "/processes/" + p.window + "/activate");
      acts.appendChild(act);
    }
    const kill = document.createElement("button");
    kill.textContent = "Kill";
    kill.onclick = async () => {
      if (!confirm("Kill " + p.exe + "?")) return;
      await api("POST", "/api/devices/" + view.id + "/processes/" + p.pid + "/kill");
      setTimeout(listProcesses, 500);
    };
    acts.appendChild(kill);
    tr.append(exe, title, acts);
    body.appendChild(tr);
  }
}
$("load-processes").addEventListener("click", listProcesses);

// ---- audit ----
async function showAudit() {
  const r = await api("GET", "/api/audit");
  const body = $("audit").querySelector("tbody");
  body.textContent = "";
  if (!r.ok) return;
  for (const e of r.data.entries.reverse()) {
    const tr = document.createElement("tr");
    for (const k of ["at", "user", "device", "action", "detail"]) {
      const td = document.createElement("td");
      td.textContent = e[k];
      tr.appendChild(td);
    }
    body.appendChild(tr);
  }
}

// ---- routes ----
async function route() {
  if (me === null) {
    const r = await api("GET", "/api/me");
    if (r.ok) me = r.data.user;
  }
  const hash = location.hash || "#wall";
  if (wallTimer) { clearInterval(wallTimer); wallTimer = null; }
  if (!hash.startsWith("#view/")) closeLive();
  if (me === null || hash === "#login") { show("login-page"); return; }
  $("who").textContent = me;
  if (hash.startsWith("#view/")) {
    show("view-page");
    const id = hash.slice(6);
    if (view.id !== id) {
      openLive(id);
      $("files").querySelector("tbody").textContent = "";
      $("processes").querySelector("tbody").textContent = "";
      $("info").textContent = "";
    }
    return;
  }
  if (hash === "#audit") { show("audit-page"); showAudit(); return; }
  show("wall-page");
  refreshWall();
  wallTimer = setInterval(refreshWall, 1000);
}

window.addEventListener("hashchange", route);
route();

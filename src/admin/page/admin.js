// The admin page's script. Everything shown is built with textContent and createElement: room numbers,
// names, log lines and PMS texts come from outside and must never be read as markup.
'use strict';

const state = { csrf: '', view: '', logLast: 0, logTimer: 0, statusTimer: 0, settings: null };

function $(id) { return document.getElementById(id); }

function el(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined && text !== null) e.textContent = String(text);
  return e;
}

function clear(node) {
  while (node.firstChild) node.removeChild(node.firstChild);
}

function show(node, on) { node.hidden = !on; }

function problem(text) {
  $('problem').textContent = text || '';
  show($('problem'), !!text);
}

class LoggedOut extends Error {}

async function call(method, path, body) {
  const options = { method, headers: {}, credentials: 'same-origin' };
  if (method === 'POST') {
    options.headers['X-CSRF-Token'] = state.csrf;
    options.headers['Content-Type'] = 'application/json';
    options.body = JSON.stringify(body || {});
  }
  const response = await fetch(path, options);
  if (response.status === 401) {
    showLogin(false);
    throw new LoggedOut();
  }
  const answer = await response.json();
  return { status: response.status, answer };
}

// Runs an action; a failed call is said once, a logout is no failure.
async function run(action) {
  try {
    await action();
    problem('');
  } catch (e) {
    if (!(e instanceof LoggedOut)) problem('The gateway did not answer: ' + e.message);
  }
}

// ---- Login and views ----

function showLogin(failed) {
  stopTimers();
  state.csrf = '';
  show($('nav'), false);
  for (const view of document.querySelectorAll('.view')) show(view, false);
  show($('login'), true);
  show($('login-failed'), failed);
  $('password').focus();
}

function stopTimers() {
  clearInterval(state.logTimer);
  clearInterval(state.statusTimer);
  state.logTimer = 0;
  state.statusTimer = 0;
}

async function start() {
  const failed = new URLSearchParams(location.search).get('login') === 'failed';
  try {
    const login = await (await fetch('/login', { credentials: 'same-origin' })).json();
    if (!login.loggedIn) {
      showLogin(failed);
      return;
    }
    state.csrf = (await call('GET', '/api/session')).answer.csrf;
  } catch (e) {
    if (!(e instanceof LoggedOut)) problem('The gateway did not answer: ' + e.message);
    return;
  }
  if (failed) history.replaceState(null, '', '/' + location.hash);
  show($('login'), false);
  show($('nav'), true);
  openView();
}

function openView() {
  const names = ['status', 'log', 'journal', 'settings'];
  const wanted = location.hash.replace('#', '');
  const name = names.includes(wanted) ? wanted : 'status';
  state.view = name;
  stopTimers();
  for (const view of names) show($('view-' + view), view === name);
  for (const link of document.querySelectorAll('#nav a'))
    link.classList.toggle('current', link.dataset.view === name);
  if (name === 'status') {
    run(loadStatus);
    state.statusTimer = setInterval(() => run(loadStatus), 5000);
  } else if (name === 'log') {
    run(loadLog);
    state.logTimer = setInterval(() => run(loadLog), 2000);
  } else if (name === 'journal') {
    run(loadJournal);
  } else {
    run(() => loadSettings(''));
  }
}

async function logout() {
  await run(async () => {
    await call('POST', '/logout');
    showLogin(false);
  });
}

// ---- Status ----

function fillCounts(table, counts) {
  clear(table);
  const labels = Object.keys(counts || {}).sort();
  if (labels.length === 0) {
    const row = table.insertRow();
    row.insertCell().textContent = 'none yet';
    return;
  }
  for (const label of labels) {
    const row = table.insertRow();
    row.insertCell().textContent = label.replace(/_/g, ' ');
    const cell = row.insertCell();
    cell.textContent = String(counts[label]);
    if (label === 'success') cell.className = 'ok';
  }
}

function localTime(iso) {
  return iso ? new Date(iso).toLocaleString() : 'never';
}

async function loadStatus() {
  const { answer } = await call('GET', '/api/status');
  const health = answer.health || {};
  const link = health.link || {};
  $('st-interface').textContent = answer.interface.code
    ? answer.interface.name + ' (' + answer.interface.code + ')' : 'none configured';
  $('st-address').textContent = answer.interface.address || '';
  $('st-link').textContent = (link.state || '') + (link.usable ? ', usable' : ', not usable');
  $('st-link').className = link.usable ? 'ok' : 'bad';
  $('st-since').textContent = link.since ? 'since ' + localTime(link.since) : '';
  $('st-last-answer').textContent = localTime(answer.lastPmsAnswer);
  const latency = answer.latencyLastHour || {};
  $('st-latency').textContent = latency.count
    ? 'p50 ' + latency.p50Ms + ' ms, p99 ' + latency.p99Ms + ' ms' : 'no requests';
  $('st-latency-count').textContent = latency.count ? latency.count + ' requests' : '';
  const today = answer.today || {};
  fillCounts($('st-verifies'), today.verify);
  fillCounts($('st-payments'), today.payment);
  $('st-footer').textContent = 'Version ' + (health.version || '') + ', up ' + (health.uptimeSeconds || 0) +
    ' s' + (health.requestPending ? ', a request waits for the PMS' : '') +
    (answer.journalError ? ', journal: ' + answer.journalError : '');
}

async function testVerify(event) {
  event.preventDefault();
  const form = event.target;
  const body = {};
  for (const input of form.querySelectorAll('input')) body[input.name] = input.value;
  const out = $('tv-answer');
  out.textContent = 'Waiting for the PMS...';
  show(out, true);
  $('tv-send').disabled = true;
  try {
    await run(async () => {
      const { status, answer } = await call('POST', '/api/test-verify', body);
      out.textContent = status === 200 ? answer.answer : answer.error;
      run(loadStatus);
    });
  } finally {
    $('tv-send').disabled = false;
  }
}

async function disconnect() {
  await run(async () => {
    await call('POST', '/api/disconnect');
    $('disconnect-result').textContent = 'Disconnected at ' + new Date().toLocaleTimeString();
  });
}

// ---- Log ----

async function loadLog() {
  const { answer } = await call('GET', '/api/log?after=' + state.logLast);
  const box = $('log-lines');
  const atEnd = box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
  if (answer.last < state.logLast) { // another run of the gateway: start again
    clear(box);
    state.logLast = 0;
    return;
  }
  for (const line of answer.lines) {
    if (line.text === '') continue;
    box.appendChild(el('div', 'line', line.text));
  }
  state.logLast = answer.last;
  while (box.childNodes.length > 4000) box.removeChild(box.firstChild);
  if (atEnd) box.scrollTop = box.scrollHeight;
  $('log-detail-state').textContent = answer.detail ? 'detail lines are on' : 'detail lines are off';
}

async function toggleDetail() {
  await run(async () => {
    await call('POST', '/api/log/detail');
    await loadLog();
  });
}

// ---- Journal ----

function journalQuery() {
  const params = new URLSearchParams();
  for (const input of $('journal-filter').querySelectorAll('input'))
    if (input.value) params.set(input.name, input.value);
  return params.toString();
}

async function loadJournal() {
  const query = journalQuery();
  $('journal-csv').href = '/api/journal.csv' + (query ? '?' + query : '');
  const { status, answer } = await call('GET', '/api/journal' + (query ? '?' + query : ''));
  const body = $('journal-rows');
  clear(body);
  if (status !== 200) {
    $('journal-count').textContent = answer.error;
    return;
  }
  for (const row of answer.rows.slice().reverse()) {
    const tr = body.insertRow();
    if (row.test) tr.className = 'test';
    tr.insertCell().textContent = new Date(row.timeUtc).toLocaleString();
    const kind = tr.insertCell();
    kind.textContent = row.kind;
    if (row.test) kind.appendChild(el('span', 'mark', 'test'));
    for (const value of [row.room, row.mac, row.amount, row.status, row.result]) tr.insertCell().textContent = value;
    const text = tr.insertCell();
    text.className = 'text';
    text.textContent = row.pmsText;
    tr.insertCell().textContent = String(row.latencyMs);
  }
  $('journal-count').textContent = answer.rows.length + ' rows, newest first';
}

// ---- Settings ----

function fieldInput(field) {
  let input;
  if (field.kind === 'check') {
    input = el('input');
    input.type = 'checkbox';
    input.checked = field.value === '1';
  } else if (field.kind === 'list') {
    input = el('select');
    input.appendChild(el('option', '', '(none)')).value = '-1';
    for (const item of field.items) input.appendChild(el('option', '', item)).value = item;
    input.value = field.items.includes(field.value) ? field.value : '-1';
  } else {
    input = el('input');
    input.type = field.kind === 'password' ? 'password' : 'text';
    input.value = field.value;
    input.autocomplete = 'off';
    if (field.kind === 'readonly') input.readOnly = true;
    if (field.kind === 'textlist') {
      const list = el('datalist');
      list.id = 'items-' + field.name;
      for (const item of field.items) list.appendChild(el('option')).value = item;
      input.setAttribute('list', list.id);
      input.listElement = list;
    }
  }
  input.id = 'field-' + field.name;
  input.dataset.field = field.name;
  input.dataset.kind = field.kind;
  return input;
}

function fieldRow(field) {
  const row = el('div', 'field');
  row.dataset.field = field.name;
  const label = el('label', '', field.caption || field.name);
  label.htmlFor = 'field-' + field.name;
  const input = fieldInput(field);
  const name = el('span', 'name', field.name + (field.default !== '' ? '  (default ' + field.default + ')' : ''));
  row.append(label, input, name);
  if (input.listElement) row.appendChild(input.listElement);
  return row;
}

function fillFieldset(fieldset, legend, fields) {
  for (const row of fieldset.querySelectorAll('.field')) row.remove();
  for (const field of fields) fieldset.appendChild(fieldRow(field));
  show(fieldset, fields.length > 0 || legend !== null);
}

async function loadSettings(type) {
  const { status, answer } = await call('GET', '/api/settings' + (type ? '?type=' + encodeURIComponent(type) : ''));
  if (status !== 200) {
    showSettingsError(answer.error);
    return;
  }
  state.settings = answer;
  const select = $('settings-type');
  clear(select);
  for (const t of answer.types) select.appendChild(el('option', '', t.name + ' (' + t.code + ')')).value = String(t.code);
  const shown = answer.type ? answer.type.code : 0;
  if (shown) select.value = String(shown);
  const active = answer.types.find((t) => t.code === answer.active);
  $('settings-active').textContent = 'Active type: ' + (active ? active.name : 'none stored') +
    (shown && shown !== answer.active ? '. Save makes the type shown here the active one.' : '');
  $('settings-damaged').textContent = answer.damaged.length ? 'Damaged: ' + answer.damaged.join('; ') : '';
  show($('settings-damaged'), answer.damaged.length > 0);
  fillFieldset($('settings-common'), null, answer.common);
  $('settings-group-caption').textContent = answer.type ? answer.type.caption || answer.type.name : '';
  fillFieldset($('settings-group'), '', answer.fields);
  show($('settings-group'), answer.fields.length > 0);
  show($('settings-error'), false);
  show($('settings-stored'), false);
}

// The messages of --save name a field as Field "NAME" or as NAME: at the start of the reason.
function namesField(text, name) {
  return text.includes('"' + name + '"') || text.includes(' ' + name + ':') || text.startsWith(name + ':');
}

function showSettingsError(text) {
  $('settings-error').textContent = text;
  show($('settings-error'), true);
  for (const row of document.querySelectorAll('.field')) row.classList.toggle('refused', namesField(text, row.dataset.field));
}

async function saveSettings(event) {
  event.preventDefault();
  const fields = {};
  for (const input of $('settings-form').querySelectorAll('[data-field]')) {
    if (input.dataset.kind === 'readonly' || !input.dataset.kind) continue;
    fields[input.dataset.field] = input.dataset.kind === 'check' ? (input.checked ? '1' : '0') : input.value;
  }
  const type = $('settings-type').value;
  $('settings-save').disabled = true;
  try {
    await run(async () => {
      const { status, answer } = await call('POST', '/api/settings', { type, fields });
      if (status !== 200) {
        show($('settings-stored'), false);
        showSettingsError(answer.error);
        return;
      }
      await loadSettings(type);
      const box = $('settings-stored');
      clear(box);
      box.appendChild(el('p', '', answer.applied ? 'Stored and applied:' : 'Stored, but not applied (see the log):'));
      const list = el('ul');
      for (const v of answer.stored) list.appendChild(el('li', '', v.file + (v.field ? '  ' + v.field : '') + ' = ' + v.value));
      box.appendChild(list);
      show(box, true);
    });
  } finally {
    $('settings-save').disabled = false;
  }
}

// ---- Wiring ----

document.addEventListener('DOMContentLoaded', () => {
  window.addEventListener('hashchange', () => { if (state.csrf) openView(); });
  $('logout').addEventListener('click', logout);
  $('test-verify').addEventListener('submit', testVerify);
  $('disconnect').addEventListener('click', disconnect);
  $('log-detail').addEventListener('click', toggleDetail);
  $('journal-filter').addEventListener('submit', (event) => { event.preventDefault(); run(loadJournal); });
  $('settings-type').addEventListener('change', () => run(() => loadSettings($('settings-type').value)));
  $('settings-form').addEventListener('submit', saveSettings);
  start();
});

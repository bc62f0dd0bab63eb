// The live page: the runner's stream of device states drawn as tables and
// charts. Every text from the run goes in with textContent, never as markup.
'use strict';

const kChartSeconds = 3600;
const devices = new Map();  // by index: {state, series: Map(name -> [{x, y}]), charts: Map}
let events = 0;

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

function timeText(seconds) {
  if (seconds === null || seconds === undefined) return '';
  const d = new Date(seconds * 1000);
  const pad = (n) => String(n).padStart(2, '0');
  return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' +
      pad(d.getHours()) + ':' + pad(d.getMinutes()) + ':' + pad(d.getSeconds());
}

function roundText(round) {
  if (!round || round.number === 0) return 'no round yet';
  return 'round ' + round.number + ': ' +
      (round.published ? 'published' : 'failed: ' + (round.why || 'no record published'));
}

function row(cells) {
  const tr = el('tr');
  for (const [className, text] of cells) tr.appendChild(el('td', className, text));
  return tr;
}

function table(headings, rows, className) {
  const t = el('table', className);
  const head = el('tr');
  for (const h of headings) head.appendChild(el('th', null, h));
  t.appendChild(el('thead')).appendChild(head);
  const body = t.appendChild(el('tbody'));
  for (const r of rows) body.appendChild(r);
  return t;
}

function addPoints(entry, state) {
  for (const value of state.values || []) {
    if (typeof value.value !== 'number' || state.values_at === null) continue;
    if (!entry.series.has(value.name)) entry.series.set(value.name, []);
    entry.series.get(value.name).push({x: state.values_at, y: value.value});
  }
  for (const points of entry.series.values()) {
    const last = points.length ? points[points.length - 1].x : 0;
    while (points.length && points[0].x < last - kChartSeconds) points.shift();
  }
}

function deviceRow(state) {
  const tr = row([
    ['name', 'device ' + state.index],
    ['type', state.type],
    ['address', state.address],
    ['data-id number', state.data_id],
    ['round ' + (state.round.number === 0 ? '' : state.round.published ? 'published' : 'failed'),
     roundText(state.round)],
    ['at', timeText(state.round.at)],
  ]);
  tr.className = 'device-row';
  tr.dataset.index = String(state.index);
  return tr;
}

function valuesTable(state) {
  if (!state.values.length) {
    return el('p', 'note', state.map_error ? 'register map: ' + state.map_error :
                                           state.map ? 'no values yet' : 'no register map names its values');
  }
  return table(['Value', 'Reading', 'Unit', 'Description'], state.values.map((v) => row([
    ['name', v.name], ['reading number', v.text], ['unit', v.unit], ['description', v.description],
  ])), 'values');
}

function alarmsTable(state) {
  if (!state.alarms.length) return el('p', 'note', 'no alarm raised');
  return table(['Signal', 'Alarm', 'Text', 'Level', 'State', 'Raised at', 'Cleared at'],
      state.alarms.map((a) => row([
        ['signal', a.signal], ['alarm', a.id], ['text', a.text], ['level number', a.level],
        ['state ' + (a.raised ? 'raised' : 'cleared'), a.raised ? 'raised' : 'cleared'],
        ['raised-at', timeText(a.raised_at)], ['cleared-at', timeText(a.cleared_at)],
      ])), 'alarms');
}

function chartFor(entry, name, holder) {
  let chart = entry.charts.get(name);
  if (!chart) {
    const box = holder.appendChild(el('div', 'chart'));
    const value = (entry.state.values || []).find((v) => v.name === name);
    box.appendChild(el('div', 'chart-name', value && value.unit ? name + ' (' + value.unit + ')' : name));
    const canvas = box.appendChild(el('canvas'));
    chart = {box, chart: new window.Chart(canvas, {
      type: 'line',
      data: {datasets: [{label: name, data: [], pointRadius: 0, borderWidth: 1.5,
                         borderColor: '#1f5fa8'}]},
      options: {
        animation: false, parsing: false, responsive: false,
        plugins: {legend: {display: false}},
        scales: {x: {type: 'linear', ticks: {maxTicksLimit: 4,
                     callback: (v) => timeText(v).slice(11)}}},
      },
    })};
    entry.charts.set(name, chart);
  }
  holder.appendChild(chart.box);
  chart.chart.data.datasets[0].data = entry.series.get(name) || [];
  chart.chart.update('none');
}

function render(entry) {
  const state = entry.state;
  const id = 'device-' + state.index;
  let section = document.getElementById(id);
  if (!section) {
    section = el('section', 'device');
    section.id = id;
    section.appendChild(el('h2'));
    section.appendChild(el('div', 'values-holder'));
    section.appendChild(el('h3', null, 'Alarms'));
    section.appendChild(el('div', 'alarms-holder'));
    section.appendChild(el('h3', null, 'Last hour'));
    section.appendChild(el('div', 'charts'));
    document.getElementById('details').appendChild(section);
  }
  section.querySelector('h2').textContent =
      'device ' + state.index + ': ' + state.type + ' at ' + state.address;
  section.querySelector('.values-holder').replaceChildren(valuesTable(state));
  section.querySelector('.alarms-holder').replaceChildren(alarmsTable(state));
  const charts = section.querySelector('.charts');
  if (typeof window.Chart === 'function') {
    for (const name of entry.series.keys()) chartFor(entry, name, charts);
  } else if (!charts.firstChild) {
    charts.appendChild(el('p', 'note', 'the chart library is not installed: the readings above are the values'));
  }

  const body = document.querySelector('#devices tbody');
  const old = body.querySelector('tr[data-index="' + state.index + '"]');
  const fresh = deviceRow(state);
  if (old) body.replaceChild(fresh, old); else body.appendChild(fresh);
}

function take(state, withSeries) {
  let entry = devices.get(state.index);
  if (!entry) {
    entry = {state, series: new Map(), charts: new Map()};
    devices.set(state.index, entry);
  }
  if (withSeries) {
    entry.series = new Map(Object.entries(state.series || {}).map(
        ([name, points]) => [name, points.map(([x, y]) => ({x, y}))]));
  } else if (state.publications > (entry.state.publications || 0)) {
    addPoints(entry, state);
  }
  entry.state = state;
  render(entry);
}

function status(text) {
  document.getElementById('status').textContent = text;
}

function connect() {
  const stream = new EventSource('/events');
  stream.addEventListener('snapshot', (e) => {
    for (const state of JSON.parse(e.data).devices) take(state, true);
    status('Connected: ' + devices.size + ' device(s).');
  });
  stream.addEventListener('device', (e) => {
    take(JSON.parse(e.data), false);
    ++events;
    status('Connected: ' + devices.size + ' device(s), ' + events + ' update(s), last at ' +
           timeText(Date.now() / 1000) + '.');
  });
  stream.onerror = () => status('The runner is not answering (it may have ended); retrying.');
}

// After the load: a stream open before it would hold the page loading for ever.
window.addEventListener('load', connect);

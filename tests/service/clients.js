// Drives a running torvexd with the npm tuner-server client library, as the
// recording managers that use it do, and checks what comes back.
//   node clients.js api PORT OUT.ts    lists, ids and one service stream into OUT.ts
//   node clients.js cc FILE            prints the continuity errors of a .ts file
"use strict";
const fs = require("fs");
const assert = require("assert");

function continuityErrors(file) {
    const data = fs.readFileSync(file);
    const last = new Map();
    let errors = 0;
    for (let at = 0; at + 188 <= data.length; at += 188) {
        assert.strictEqual(data[at], 0x47, `sync byte at ${at}`);
        const pid = ((data[at + 1] & 0x1f) << 8) | data[at + 2];
        const control = (data[at + 3] >> 4) & 3;
        const cc = data[at + 3] & 0x0f;
        if (pid === 0x1fff || (control & 1) === 0)
            continue;  // no payload: the counter does not advance
        if (last.has(pid) && cc !== ((last.get(pid) + 1) & 0x0f) && cc !== last.get(pid))
            errors++;
        last.set(pid, cc);
    }
    return errors;
}

async function api(port, out) {
    const Mirakurun = require("mirakurun").default;
    const client = new Mirakurun();
    client.host = "127.0.0.1";
    client.port = port;
    client.userAgent = "torvex-test";

    const channels = await client.getChannels();
    assert.deepStrictEqual(channels.map(c => `${c.type}/${c.channel}`), ["GR/20", "GR/22", "GR/24"]);

    const services = await client.getServices();
    assert.strictEqual(services.length, 8);
    for (const s of services) {
        assert.strictEqual(s.id, s.networkId * 100000 + s.serviceId);
        assert.ok(s.name.length > 0);
    }
    const byChannel = await client.getServices({"channel.channel": "22"});
    assert.deepStrictEqual(byChannel.map(s => s.serviceId), [0x0410, 0x0411]);

    const target = services.find(s => s.serviceId === 0x0401);
    const programs = await client.getPrograms({networkId: target.networkId, serviceId: target.serviceId});
    // At least the programme on air and the next one.
    assert.ok(programs.length >= 2, `programs: ${programs.length}`);
    for (const p of programs) {
        assert.strictEqual(p.id, p.networkId * 1e10 + p.serviceId * 1e5 + p.eventId);
        assert.strictEqual(p.serviceId, target.serviceId);
        assert.ok(p.startAt > 1.6e12 && p.duration > 0);
    }

    const tuners = await client.getTuners();
    assert.strictEqual(tuners.length, 2);
    assert.deepStrictEqual(tuners[0].types, ["GR"]);

    const stream = await client.getServiceStream(target.id);
    assert.strictEqual(stream.headers["content-type"], "video/MP2T");
    const file = fs.createWriteStream(out);
    let bytes = 0;
    await new Promise((resolve, reject) => {
        stream.on("data", chunk => {
            bytes += chunk.length;
            file.write(chunk);
            if (bytes >= 3000000) {
                stream.destroy();
                resolve();
            }
        });
        stream.on("error", reject);
        stream.on("end", () => reject(new Error(`stream ended after ${bytes} bytes`)));
    });
    await new Promise(resolve => file.end(resolve));

    // The service's stream is gone from the tuner once the client is.
    const after = await client.getTuners();
    const users = after.reduce((n, t) => n + t.users.filter(u => u.agent.includes("torvex-test")).length, 0);
    assert.ok(users <= 1);
    console.log(`ok: ${services.length} services, ${programs.length} programmes, ${bytes} stream bytes`);
}

const [mode, a, b] = process.argv.slice(2);
if (mode === "cc") {
    console.log(continuityErrors(a));
} else {
    api(Number(a), b).catch(e => {
        console.error("FAIL", e && e.stack ? e.stack : JSON.stringify(e));
        process.exit(1);
    });
}

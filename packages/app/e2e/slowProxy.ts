// A small HTTP proxy on 127.0.0.1 in front of the real service that holds back chosen requests,
// so journeys can show what the pages do while an answer is on its way, and can answer chosen
// ones with 503 as a service in trouble would. It forwards everything else untouched (the pages are served through it too) and presents itself to the service as the
// service's own origin.
import { createServer, request, type IncomingMessage } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface SlowProxy {
  /** Where the pages are opened. */
  base: string;
  /** Milliseconds to hold back each request for which `slow` answers true. */
  delayMs: number;
  slow: (req: IncomingMessage) => boolean;
  /** Requests answered with 503 without reaching the service. */
  refuse: (req: IncomingMessage) => boolean;
  close(): Promise<void>;
}

export async function startSlowProxy(target: string): Promise<SlowProxy> {
  const upstream = new URL(target);
  const proxy: SlowProxy = {
    base: '',
    delayMs: 0,
    slow: () => false,
    refuse: () => false,
    close: async () => undefined,
  };
  const server = createServer((req, res) => {
    if (proxy.refuse(req)) {
      req.resume();
      res.writeHead(503, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ statusCode: 503, statusMessage: 'Service Unavailable' }));
      return;
    }
    const forward = () => {
      const headers = { ...req.headers, host: upstream.host };
      if (headers.origin) headers.origin = upstream.origin;
      if (headers.referer) headers.referer = upstream.origin + '/';
      const out = request(
        { hostname: upstream.hostname, port: upstream.port, path: req.url, method: req.method, headers },
        (answer) => {
          res.writeHead(answer.statusCode ?? 502, answer.headers);
          answer.pipe(res);
        },
      );
      out.on('error', () => {
        if (!res.headersSent) res.writeHead(502);
        res.end();
      });
      req.pipe(out);
    };
    if (proxy.delayMs > 0 && proxy.slow(req)) setTimeout(forward, proxy.delayMs);
    else forward();
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  proxy.base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  proxy.close = () =>
    new Promise((done) => {
      server.closeAllConnections();
      server.close(() => done());
    });
  return proxy;
}

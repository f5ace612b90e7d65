#pragma once
// The simulator's network side: one TLS port per service on 127.0.0.1 and
// ::1, the WebSocket channels, the REST services and the control port, all
// driven by one event-loop thread so the exchange state needs no locks.

#include <memory>

#include "scenario.h"
#include "tls.h"

namespace zr::sim {

struct Ports {
  int ws = 0;
  int gamma = 0;
  int clob = 0;
  int control = 0;
  int data = 0;      // the data API
  int gateway = 0;   // the maker's gateway (CLOB proxy, region probe, session, shared relayer)
  int identity = 0;  // the maker's identity API (reached by its sim name)
  int aux = 0;       // the maker's auxiliary host (reached by its sim name)
  int site = 0;      // the exchange's web site API (geoblock)
  int relayer = 0;   // the exchange's relayer (own relayer key)
  int rpc = 0;       // the chain's JSON-RPC nodes: node 1 ("/rpc1"), the build's own ("/") and the paths of the others
  int rpc2 = 0;      // the chain's second and third nodes on ports of their own (own origins)
  int rpc3 = 0;
  int status = 0;    // the exchange's status page
  int images = 0;    // the exchange's image-upload storage (reached by its sim name)
  int livedata = 0;  // the exchange's live-data sockets (crypto prices): "/" plain, "/ws" authenticated
  int live = 0;      // the maker's live-score feed (event-to-widget-match mappings)
  int widgets = 0;   // the sports-widget service's loader script
  int releases = 0;  // the maker's release feed, its packages and the blocked-versions list
};

// The ports as the ready line and ports.json give them.
std::string ports_json(const Ports& p);
// The sim host names and the port each reaches: {"identity.zentavrill.test": N, ...}.
std::string hosts_json(const Ports& p);

// The fixed port table (tools/exchange-sim/ports.json), compiled in.
Result<Ports> fixed_ports();

class Server {
 public:
  // Binds every port (fixed ones, or free ones when `fixed` is null); fails
  // with "port <n> in use" when a fixed port is taken.
  static Result<std::unique_ptr<Server>> start(const Scenario& s, const RunCertificates& certs, const Ports* fixed);
  ~Server();

  Ports ports() const;
  // The public-key file of the run's release key.
  std::string release_public_key() const;
  void run();   // serves until stop()
  void stop();  // from any thread

 private:
  struct Impl;
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zr::sim

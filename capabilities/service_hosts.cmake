# The outside hosts the pages may reach, by role, with their real-service
# values. Each row: cache variable suffix, real host, what the role is for.
# Hosts whose role is "any subdomain of" hold the bare domain.
set(ZR_SERVICE_HOST_ROLES
  "RIDI_GAMMA|gamma-api.ridivedaza.com|exchange gamma API (REST reads of events and markets)"
  "RIDI_CLOB|clob.ridivedaza.com|exchange order book API and its market socket"
  "RIDI_DATA|data-api.ridivedaza.com|exchange data API (positions, activity, holders)"
  "RIDI_SITE|ridivedaza.com|exchange main site"
  "RIDI_DOMAIN|ridivedaza.com|exchange domain: any subdomain, https and wss"
  "RIDI_LEADERBOARD|lb-api.ridivedaza.com|exchange leaderboard API"
  "RIDI_RELAYER|relayer-v2.ridivedaza.com|exchange relayer"
  "RIDI_EMBED|embed.ridivedaza.com|exchange embeddable views (frames)"
  "RIDI_STATUS|status.ridivedaza.com|exchange status page (maintenance and incidents)"
  "RIDI_LIVE_DATA|live-data.ridivedaza.com|exchange public live-data socket (crypto prices)"
  "RIDI_LIVE_DATA_AUTH|live-data-2.ridivedaza.com|exchange live-data socket that takes the API credentials (crypto prices)"
  "MAKER_DOMAIN|zentavrill.com|maker's main domain: any subdomain"
  "MAKER_IDENTITY|identity.zentavrill.com|maker's identity API"
  "MAKER_GATEWAY|gateway.zentavrill.net|maker's gateway with the order book proxy"
  "MAKER_AUX_DOMAIN|zentavrill.io|maker's second domain (auxiliary host): any subdomain"
  "MAKER_AUX|aux.zentavrill.io|maker's auxiliary host (tennis ids, scores, prices, wallet tiers)"
  "RPC_1|polygon-rpc.com|public chain node"
  "RPC_2|polygon-bor-rpc.publicnode.com|public chain node"
  "RPC_3|polygon.drpc.org|public chain node"
  "GIST|gist.githubusercontent.com|public gist host (blocked-versions list)"
  "LIVE_SCORE|live.zentavrill.io|live-score mappings"
  "WIDGET_HOST|widgets.scorepanel.net|sports-widget scripts, styles and fonts"
  "WIDGET_DOMAIN|scorepanel.net|sports-widget service: any subdomain, https and wss"
  "FONT_CSS|fonts.googleapis.com|web-font style sheets"
  "FONT_FILES|fonts.gstatic.com|web-font files")

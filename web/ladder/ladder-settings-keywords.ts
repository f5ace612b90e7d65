// Words people type when looking for a ladder setting, in English and
// Portuguese, per settings path; the Portuguese words of each group; former
// names; and the interface texts whose four translations join two entries.

/** English keywords per settings path. */
export const ENGLISH_KEYWORDS: Readonly<Record<string, readonly string[]>> = Object.freeze({
  'marketGlobal.ladderLook': ['theme', 'colour scheme', 'color scheme', 'dark', 'light', 'skin', 'palette'],
  'marketGlobal.ladderSkin': ['colour', 'color', 'recolour', 'recolor', 'palette', 'custom colours'],
  'marketGlobal.invertedColorsInLadder': [
    'take the price',
    'join the queue',
    'trading style',
    'swap sides',
    'swap colours',
    'swap colors',
    'red blue',
  ],
  'marketGlobal.oldLadderNoBorder': ['borders', 'cell border', 'outline', 'gridlines'],
  'marketGlobal.showExchangeStakeOnOrders': ['pill', 'cost', 'liability'],
  'marketGlobal.restingOrderColumn': ['order pill', 'resting order', 'traded column', 'where orders show'],
  'crypto.priceView': ['crypto', 'cents', 'decimals', 'decimal odds', 'up down', 'price view'],
  'marketGlobal.ladderRowHeight': ['row size', 'taller', 'shorter', 'density', 'compact'],
  'marketGlobal.ladderRowWidth': ['width', 'narrow', 'wider', 'zoom', 'size'],
  'marketGlobal.dynamicLadderWidth': ['stretch', 'full width', 'fit window', 'responsive'],
  'marketGlobal.ladderFont': ['typeface', 'text', 'lettering', 'type'],
  'marketGlobal.ladderFontByLook': ['font per look', 'per-look font', 'remember font', 'keep font', 'font per theme'],
  'marketGlobal.boldLadderCells': ['bold text', 'weight', 'heavier'],
  'marketGlobal.dataCellColouring': ['depth shading', 'heat', 'volume colour', 'ladder shading'],
  'marketGlobal.justHighlight3BestPrices': ['best prices', 'top of book', 'highlight'],
  'marketGlobal.ladderGridWeight': ['grid', 'lines', 'separator', 'rules'],
  'marketGlobal.flashOnTrade': ['flash', 'blink', 'trade highlight', 'print'],
  'marketGlobal.invertedValuesInLadder': ['flip', 'reverse', 'upside down', 'order of prices'],
  'marketGlobal.tickView': ['ticks', 'tick view', 'granularity', 'increments', 'tenth of a cent', 'full range'],
  'marketGlobal.force99TickLadder': ['99 cents', 'quarter cent', 'half cent', 'whole cents'],
  'marketGlobal.showBetPanelOnLadder': ['orders', 'bet panel', 'order panel'],
  'marketGlobal.showChartOnLadder': ['chart', 'graph', 'history'],
  'marketGlobal.centerLadderOnColumnClick': ['centre', 'center', 'recentre', 'recenter', 'scroll'],
  'marketGlobal.dragToReprice': ['drag', 'move order', 'reprice'],
  'ladderColumns.active': ['columns', 'which columns', 'add column', 'remove column', 'reorder'],
  'ladderColumns.width': ['column width', 'narrower column', 'wider column'],
  'ladderColumns.font': ['column font', 'column typeface'],
  'ladderColumns.fontSize': ['column text size', 'column font size'],
  'ladderColumns.bold': ['column bold'],
});

/** Portuguese keywords per settings path. */
export const PORTUGUESE_KEYWORDS: Readonly<Record<string, readonly string[]>> = Object.freeze({
  'marketGlobal.ladderLook': ['tema', 'aparência', 'esquema de cores', 'escuro', 'claro', 'paleta'],
  'marketGlobal.ladderSkin': ['cores', 'cor', 'personalizar cores', 'paleta', 'recolorir'],
  'marketGlobal.invertedColorsInLadder': [
    'tomar o preço',
    'entrar na fila',
    'estilo de trading',
    'trocar cores',
    'inverter cores',
    'lados trocados',
  ],
  'marketGlobal.showExchangeStakeOnOrders': ['valor digitado', 'pill'],
  'marketGlobal.restingOrderColumn': ['ordem pendente', 'coluna negociado', 'onde aparece a ordem'],
  'crypto.priceView': ['preços cripto', 'cêntimos', 'decimais', 'vista de preço'],
  'marketGlobal.oldLadderNoBorder': ['bordas', 'contorno', 'limites das células', 'linhas'],
  'marketGlobal.ladderRowHeight': ['altura da linha', 'altura', 'densidade', 'compacto'],
  'marketGlobal.ladderRowWidth': ['largura', 'largura da escada', 'estreito', 'mais largo'],
  'marketGlobal.dynamicLadderWidth': ['preencher a janela', 'ajustar à janela', 'esticar'],
  'marketGlobal.ladderFont': ['fonte', 'letra', 'tipo de letra', 'texto'],
  'marketGlobal.ladderFontByLook': ['fonte por tema', 'guardar fonte', 'manter fonte', 'fonte de cada tema'],
  'marketGlobal.boldLadderCells': ['negrito', 'mais forte'],
  'marketGlobal.dataCellColouring': ['sombrear', 'profundidade', 'volume', 'sombreado'],
  'marketGlobal.justHighlight3BestPrices': ['melhores preços', 'destacar', 'realçar', 'topo do livro'],
  'marketGlobal.ladderGridWeight': ['grelha', 'linhas da grelha', 'separadores'],
  'marketGlobal.flashOnTrade': ['piscar', 'piscar ao negociar', 'destaque de negociação'],
  'marketGlobal.flashOpacity': ['intensidade do piscar', 'opacidade', 'força'],
  'marketGlobal.invertedValuesInLadder': ['inverter', 'ao contrário', 'ordem dos preços', 'cotações no topo'],
  'marketGlobal.tickView': ['passos de preço', 'incrementos', 'ticks', 'décima de cêntimo', 'intervalo completo'],
  'marketGlobal.force99TickLadder': ['99 cêntimos', 'quarto de cêntimo', 'meio cêntimo', 'cêntimos inteiros'],
  'marketGlobal.shortenNumbers': ['encurtar números', 'abreviar números'],
  'marketGlobal.showBetPanelOnLadder': ['ordens', 'painel de ordens', 'apostas'],
  'marketGlobal.betPanelExpanded': ['abrir ordens', 'ordens abertas'],
  'marketGlobal.betPanelSplit': ['dividir ordens', 'separar back e lay'],
  'marketGlobal.showChartOnLadder': ['gráfico', 'histórico'],
  'marketGlobal.openRunnerChartByDefault': ['abrir gráfico', 'gráfico aberto'],
  'marketGlobal.centerLadderOnColumnClick': ['centrar', 'centralizar', 'recentrar'],
  'marketGlobal.dragToReprice': ['arrastar', 'mover ordem', 'arrastar ordem'],
  'global.enableAutoScroll': ['centrar automaticamente', 'auto centrar', 'centragem automática'],
  'ladderColumns.active': ['colunas', 'quais colunas', 'reordenar colunas', 'adicionar coluna'],
  'ladderColumns.width': ['largura da coluna', 'largura das colunas'],
  'ladderColumns.bold': ['negrito da coluna'],
  'ladderColumns.font': ['fonte da coluna', 'letra da coluna'],
  'ladderColumns.fontSize': ['tamanho do texto da coluna', 'tamanho da letra'],
});

/** Portuguese words per group id. */
export const PORTUGUESE_GROUP_WORDS: Readonly<Record<string, readonly string[]>> = Object.freeze({
  look: ['aspeto', 'aparência', 'visual'],
  size: ['tamanho', 'dimensões', 'ajuste'],
  cells: ['livro', 'células', 'mercado'],
  columns: ['colunas'],
  format: ['formato', 'formatação'],
  footer: ['rodapé', 'painéis'],
  behaviour: ['comportamento'],
});

/** Names a setting had before; they count only when several query words are matched. */
export const FORMER_NAMES: Readonly<Record<string, readonly string[]>> = Object.freeze({
  'marketGlobal.force99TickLadder': ['99 price steps'],
});

/** Interface text keys whose texts in every language join the entry's haystack. */
export const TRANSLATED_KEYS: Readonly<Record<string, readonly string[]>> = Object.freeze({
  'marketGlobal.tickView': ['market.settings.tickView.label', 'market.settings.tickView.standard'],
  'marketGlobal.force99TickLadder': ['market.settings.force99TickLadder'],
});

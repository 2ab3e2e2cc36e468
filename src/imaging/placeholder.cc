// Placeholder until area imaging lands.

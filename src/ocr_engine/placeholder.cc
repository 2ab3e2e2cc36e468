// Placeholder until the engine driver lands.

// The methods of the command processor, one function each, grouped in the
// *Commands.cpp units of this folder; ProcessNFeCommand dispatches to them.
#pragma once

#include "app/NFeCommandProcessor.h"

namespace vrel {

// Offline: load, sign, validate or save an invoice file.
void ValidarNFe(const TNFeCommandInputs& in);
void AssinarNFe(const TNFeCommandInputs& in);

// Questions to the tax authority.
void StatusServico(const TNFeCommandInputs& in);
void ConsultarNFe(const TNFeCommandInputs& in);
void ConsultaCadastro(const TNFeCommandInputs& in);

// Cancellation and number voiding.
void CancelarNFe(const TNFeCommandInputs& in);
void InutilizarNFe(const TNFeCommandInputs& in);
void CancelarInutilizarNFe(const TNFeCommandInputs& in);

// Creation, sending and receipts.
void CriarNFe(const TNFeCommandInputs& in);  // the whole creation family, by method name
void EnviarNFe(const TNFeCommandInputs& in);
void ReciboNFe(const TNFeCommandInputs& in);

// Contingency, protocol search, DPEC, EPEC and FS-DA.
void ContingenciaNFe(const TNFeCommandInputs& in);
void BuscarProtocoloNFe(const TNFeCommandInputs& in);
void EnviarDpecNFe(const TNFeCommandInputs& in);
void EnviarEpecNFe(const TNFeCommandInputs& in);
void CriarArquivoFsda(const TNFeCommandInputs& in);

// Raises "Arquivo " + file + " não encontrado." when the file is missing.
void RequireFile(const std::string& fileName);

}  // namespace vrel

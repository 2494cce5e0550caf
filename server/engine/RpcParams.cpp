/*
 * Turns the parameters of a wire request into those of the call-in layer, one for one and in
 * request order, since M takes its arguments by position.
 */
#include "RpcParams.h"

std::vector<TRpcParam> ToRpcParams(const wire::TParamList& params)
{
    std::vector<TRpcParam> out;
    for (const wire::TParam& p : params) {
        switch (p.Kind) {
        case wire::TParamKind::Int:
            out.push_back(TRpcParam::Int(p.Number));
            break;
        case wire::TParamKind::Int64:
            out.push_back(TRpcParam::Int64(p.Number));
            break;
        case wire::TParamKind::Chr:
            out.push_back(TRpcParam::Chr(p.Text));
            break;
        case wire::TParamKind::Txt:
            out.push_back(TRpcParam::Txt(p.Text));
            break;
        case wire::TParamKind::List: {
            // Pairs are appended as they come, so a repeated key is kept, and an empty list still
            // takes its place among the parameters.
            TRpcParam list = TRpcParam::List({});
            for (const wire::TPair& pair : p.Pairs)
                list.Items.emplace_back(pair.Key, pair.Value);
            out.push_back(std::move(list));
            break;
        }
        }
    }
    return out;
}
